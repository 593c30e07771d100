// Steps shared by the changes of an existing archive: whether the writer
// they need is there, the head copy and the copy of one block.
#pragma once
#include "rarfmt.h"

struct ArchiveContext;

// Changes that compress need a writer for the archive's format (4 or 5):
// false with status 32770 otherwise, before anything is touched.
bool ArchiveWriterAvailable(ArchiveContext& context);

// Opens archiveName as sourceHandle and copies its head (any program in
// front, the marker and the main header) to archiveHandle. false with the
// status set; sourceHandle stays open for the block copies either way.
bool OpenSourceAndCopyHead(ArchiveContext& context);
void CloseSource(ArchiveContext& context);

// Copies one block the header reader listed, header and data, unchanged.
void CopyBlockRecord(ArchiveContext& context, const ArcFileEntry& record);

// The entry flags word of the change's new entries, with cipherVersion set
// for the format when a password is on.
uint16_t BeginEntryFlags(ArchiveContext& context);

// Tells the host about the file a change is about to add (file-name callback).
void AnnounceChange(ArchiveContext& context, const char* fromName, const char* storedName);
