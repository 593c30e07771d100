// Pieces shared by the archive writers: the archive start, the entry flags
// word, the file-name callback and giving up a half-written archive.
#pragma once
#include <cstdint>
#include <vector>

#include "rarfmt.h"

struct ArchiveContext;
struct ProgramHeadWriter;

// Marker block and main header: 20 bytes at the start of every archive.
constexpr int kArchiveStartSize = 20;
void EncodeArchiveStart(bool solid, uint8_t out[kArchiveStartSize]);
// The start of an archive of another block format (RAR 5): its marker and
// main header.
using ArchiveStartEncoder = void (*)(bool solid, std::vector<uint8_t>& out);

// Creates the archive under a temporary name beside archiveName
// (archiveTempName) and writes its start. Returns false with the status set
// (5 when it cannot be created, 101 on a short write).
bool CreateArchiveOutput(ArchiveContext& context, bool solid, const ProgramHeadWriter* head = nullptr,
                         ArchiveStartEncoder encodeStart = nullptr);

// The flags word every entry of one write starts from: 0x8000, the
// encryption bit, and for format 5 the dictionary field.
uint16_t EntryFlagsWord(ArchiveContext& context, int format);

// Tells the host which file is next: the source path and the stored name
// with a backslash in front.
void AnnounceEntry(ArchiveContext& context, const char* sourcePath, const char* storedName);

// The archive's end must stay where 32-bit positions reach; false (status 5)
// otherwise.
bool ArchiveWithinLimits(ArchiveContext& context);

// Flushes and closes the output and gives it archiveName, which must still be
// free. A failed flush or close (the data may not have reached the disk) is
// a write failure, status 101; a name taken meanwhile is status 5. On
// failure the temporary file is deleted and false returned.
bool CloseArchiveOutput(ArchiveContext& context);

// Closes and deletes a half-written archive; archiveName is never touched.
void AbandonArchiveOutput(ArchiveContext& context);

// Common start of the new-archive writers: false when nothing is to be
// written (status set, 9967 for an empty list) or the output could not be
// created. Sets solidArchive and, with a password, cipherVersion (15 or 20).
bool StartNewArchive(ArchiveContext& context, const FileMaskList* list, bool solid, int32_t cipherVersion,
                     const ProgramHeadWriter* head, ArchiveStartEncoder encodeStart = nullptr);

// Ends a new-archive write: the compressor goes (when it was begun), the
// output is kept on success and deleted otherwise.
void FinishNewArchive(ArchiveContext& context, bool compressorOpen);

// Starts the entry workers for the files of a non-solid write, in the order
// of the list (see format/entry_workers.h).
void StartWorkersFor(ArchiveContext& context, const FileMaskList* list);
