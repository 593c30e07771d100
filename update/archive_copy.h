// Steps shared by the changes of an existing archive: whether the writer
// they need is there, the head copy and the copy of one block.
#pragma once
#include "rarfmt.h"

// Changes that compress need a writer for the archive's format (4 or 5):
// false with status 32770 otherwise, before anything is touched.
bool ArchiveWriterAvailable();

// Opens archiveName as sourceHandle and copies its head (any program in
// front, the marker and the main header) to archiveHandle. false with the
// status set; sourceHandle stays open for the block copies either way.
bool OpenSourceAndCopyHead();
void CloseSource();

// Copies one block the header reader listed, header and data, unchanged.
void CopyBlockRecord(const ArcFileEntry& record);

// The entry flags word of the change's new entries, with cipherVersion set
// for the format when a password is on.
uint16_t BeginEntryFlags();

// Tells the host about the file a change is about to add (file-name callback).
void AnnounceChange(const char* fromName, const char* storedName);
