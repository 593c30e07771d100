// Changing an existing archive: adding, updating, deleting, directory entries.
// The archive format and dictionary settings are chosen by the caller.
#pragma once
#include "rarfmt.h"

void AddToSolidArchive(FileMaskList* list);       // rebuild through a temporary directory
void UpdateArchive(FileMaskList* list);           // non-solid: copy kept entries, append new ones
void DeleteFromSolidArchive(FileMaskList* list);  // rebuild without the matched entries
void DeleteByCopying(FileMaskList* list);         // non-solid: copy the entries that stay
void CreateDirectoryInArchive(const char* name);  // CreateDirectoryArc's work
