// The program head in front of a self-extracting archive: copied from the
// head file into the output, and its trailer completed once the archive
// behind it is written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

struct ArchiveContext;

// Copies the head file sfxTargetName to the open output and deletes it.
// False with the status set (8 no buffer, 5 unreadable head, 101 short write);
// the head file stays on disk only when it could not be opened. The length
// copied is context.sfxHeadLength.
bool CopyProgramHead(ArchiveContext& context, FileHandle output);

// Completes the trailer inside the head of the finished file outputName,
// whose head is headLength bytes long: counts its entries, fills in and
// scrambles the blocks and writes them back. On failure the status is set
// and the file is deleted; a missing work buffer leaves the file as it is.
void FinishProgramHead(ArchiveContext& context, const char* outputName, int32_t headLength, int32_t trailerOffset);

// The number of entries (files and directories) that the reading library
// lists in archiveFile; -1 with the status set when it cannot be listed.
int32_t CountArchiveEntries(ArchiveContext& context, const char* archiveFile);

// An empty temporary file beside nearName that a terminating signal deletes;
// its name goes to out. A file renamed over it keeps that protection until
// DiscardTempFile. False when it cannot be made.
bool MakeSfxTempFile(const char* nearName, char* out, size_t size);
