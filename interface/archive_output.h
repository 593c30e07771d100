// Writing the archive: the writers' headers, data and copied blocks go into
// context.archiveHandle through here. An archive they create
// (BeginArchiveOutput, after a program head copied to it) is written
// behind a buffer with its position kept in memory, so that small entries
// cost one system call for many, and a header written again while it is
// still in the buffer costs none. Any other handle (a test's, a tool's) is
// written straight through, at the file's own position. Only the host's
// thread writes the archive (workers hand their data to it).
//
// A write that failed stays failed: every later write, patch and flush of
// the buffered archive answers false, so deferred bytes never turn a failure
// into a success. Callers set the status (status::shortWrite) as for a
// direct write.
#pragma once
#include <cstdint>

#include "platform/file_io.h"

struct ArchiveContext;

// What the buffer holds at most before it goes to the file.
constexpr int32_t kArchiveBufferSize = 16384;

// Buffers the writes to handle, a new file that is or becomes
// context.archiveHandle, whose first `position` bytes are written already
// (a program head) and whose own position is there. Without memory the
// writes go straight through.
void BeginArchiveOutput(ArchiveContext& context, FileHandle handle, int32_t position);
// Drops the buffer and what it still holds (a half-written archive that is
// given up); the handle is not closed.
void EndArchiveOutput(ArchiveContext& context);
// Everything buffered into the file; false when a write failed, now or
// before. The archive is flushed so before it is synced and named.
bool FlushArchiveOutput(ArchiveContext& context);

// The archive's end, where the next write goes; -1 past the 32-bit range.
int32_t ArchivePosition(ArchiveContext& context);
// Appends count bytes; false when they could not all be written.
bool ArchiveWrite(ArchiveContext& context, const void* data, int32_t count);
// Writes count bytes again at position, inside what is written already (a
// header whose sizes and CRC are known only after its data).
bool ArchivePatch(ArchiveContext& context, int32_t position, const void* data, int32_t count);
// Ends the archive at position, before its end: what followed is dropped.
bool ArchiveCut(ArchiveContext& context, int32_t position);
// Copies count bytes written at position from the buffer; false when the
// buffer does not hold them all (the file does, once flushed).
bool ArchiveReadBack(ArchiveContext& context, int32_t position, void* out, int32_t count);
