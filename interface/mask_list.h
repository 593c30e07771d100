// File mask lists and name matching. Masks and names use backslashes;
// forward slashes are taken as backslashes.
#pragma once
#include <cstddef>

#include "interface/context.h"
#include "rarfmt.h"

// A path split the Windows way: drive and directory (with its trailing
// backslash), file name, extension without its dot.
struct PathParts {
  char dir[kPathSize];
  char name[256];
  char ext[256];
};
void SplitPath(const char* path, PathParts* parts);

// Wildcards * and ? over text and pattern that are both already upper case.
// The character after a * is compared literally unless it is ?.
bool WildMatch(const char* text, const char* pattern);
// True when name (ANSI) matches a node of the list; an empty list matches all.
bool MatchesMaskList(const char* name, const FileMaskList* list);

// Copies source to destination (they may be the same) in upper case.
void UpperCaseCopy(const char* source, char* destination);
// Removes a leading \\server\share prefix (see the rules in mask_list.cpp).
void StripSharePrefix(const char* source, char* destination);
// Copies source replacing every forward slash by a backslash.
void ToBackslashes(const char* source, char* destination, size_t size);

// Appends a node for mask (split into directory, name and extension) to the
// list; 1, or 0 with status 8 when out of memory.
int AppendMask(ArchiveContext& context, const char* mask, FileMaskList* list);
// The same without a status: false when out of memory.
bool AddMaskNode(const char* mask, FileMaskList* list);
// A list that holds only "*.*", for operations on every entry. False when out of memory.
bool MakeAllFilesList(FileMaskList* list);
// An empty list; and a list's nodes freed, leaving it empty. Both take a null list.
void InitMaskList(FileMaskList* list);
void FreeMaskList(FileMaskList* list);
