// Matching the names of archive entries against the host's file mask list.
#pragma once
#include <cstddef>

#include "rarfmt.h"

struct ArchiveContext;

// Removes, in place, a leading share (\\server\share\), root backslash,
// drive (C:\) and parent (..\) prefix, in that order, each at most once.
void StripNamePrefix(char* name);

// Is there a node in hostList whose file would be stored as entryName?
// Compares without case; with paths stored, the relative path, directory,
// name and extension, else name and extension alone. When true, newStoredName
// holds the node's name as the host's list builds it (relative path in
// front) and newSourcePath the file on disk (the input path in front when
// paths are stored, as the writers read it). They hold kPathSize and
// kSourcePathSize bytes and may be the same buffer of kSourcePathSize (it
// then ends as the source path).
bool FindNewFileForEntry(ArchiveContext& context, const char* entryName, const FileMaskList* hostList,
                         char* newStoredName, char* newSourcePath);

// Is name (a host list name; the relative path is put in front) one of
// keptNames, compared without case and prefixes?
bool IsNameKept(ArchiveContext& context, const char* name, const FileMaskList* keptNames);

// Is the host's node settled by keptNames: is the name it would be stored
// under (name and extension alone when paths are not stored) one of them?
bool IsNodeKept(ArchiveContext& context, const FileMaskNode& node, const FileMaskList* keptNames);

// The form names are compared in: upper case, backslashes, no share, root,
// drive or parent prefix, no empty, "." or ".." components.
void ComparableEntryName(const char* name, char* out, size_t size);

// The same without the upper case: a name that stays below the directory it
// is put in.
void CleanEntryName(const char* name, char* out, size_t size);

// dir + name + (dot and ext) of a mask node into out (kPathSize bytes);
// false when it does not fit.
bool NodeName(const FileMaskNode& node, char* out, size_t size);
