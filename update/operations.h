// Changing an existing archive: adding, updating, deleting, directory entries.
// The archive format and dictionary settings are chosen by the caller.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

void AddToSolidArchive(ArchiveContext& context, FileMaskList* list);  // rebuild through a temporary directory
void UpdateArchive(ArchiveContext& context, FileMaskList* list);      // non-solid: copy kept entries, append new ones
void DeleteFromSolidArchive(ArchiveContext& context, FileMaskList* list);  // rebuild without the matched entries
void DeleteByCopying(ArchiveContext& context, FileMaskList* list);         // non-solid: copy the entries that stay
void CreateDirectoryInArchive(ArchiveContext& context, const char* name);  // CreateDirectoryArc's work

// The deletion test both roads share: the host's masks select the entry.
bool IsSelectedForDeletion(const char* entryName, const FileMaskList* masks);
// Reports a deleted entry to the host; false when it cancelled.
bool AnnounceDeletion(ArchiveContext& context, const char* entryName);

// Directory entries: true when name can be a directory in the archive (no
// wildcard, colon, angle bracket, quote or bar; not AUX, CON or PRN).
bool IsValidDirectoryName(const char* name);
// Writes a directory entry dated now at the position of archiveHandle.
// False with the status set on failure.
bool WriteNewDirectoryEntry(ArchiveContext& context, const char* name, uint32_t attributes);
