// Temporary objects of an archive change: the temporary archive beside the
// archive, the rebuild directory in the system's temporary directory, and
// putting the finished temporary archive in the archive's place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

// Capacity of a rebuild directory's name.
constexpr size_t kTempDirNameSize = 354;

// A candidate rebuild directory: the system's temporary directory and a
// random number. False when the directory cannot be obtained or the name
// does not fit in capacity bytes.
bool MakeTempDirName(char* buffer, size_t capacity);
// Capacity of a temporary archive's name.
constexpr size_t kTempArchiveNameSize = 261 + 32;

// Rebuild directories are "rarfmt-PID-NUMBER" below the system's temporary
// directory.
constexpr char kRebuildPrefix[] = "rarfmt-";
// Deletes the rebuild directories of processes that no longer run (killed
// during a rebuild): only names of that form, directories of this user.
void RemoveLeftoverRebuildDirectories();
// Creates the rebuild directory under a fresh name (only the user can enter
// it). false when none can be made.
bool CreateRebuildDirectory(char* name);
// Creates the temporary archive beside archiveName under a fresh name that
// no other file had ("a.rar" -> "a.rar.Xk3q9ZPa.tmp"), as archiveHandle; a
// terminating signal deletes it. name holds kTempArchiveNameSize bytes.
// false with status 5 otherwise.
bool CreateTempArchive(ArchiveContext& context, char* name);
// Closes and deletes the temporary archive.
void AbandonTempArchive(ArchiveContext& context, const char* name);
// Makes the temporary archive durable, closes it and puts it in the place of
// archiveName. false with the status set (101 when its data could not be
// made durable, 5 when the replacement failed); the temporary archive is
// gone either way and the old archive stays unless it was replaced.
bool FinishTempArchive(ArchiveContext& context, const char* name);

// Puts the closed temporary archive in the place of archiveName in one
// step; on failure status 5, the temporary archive is deleted and the old
// archive is untouched.
void ReplaceArchiveFile(ArchiveContext& context, const char* temporaryArchive);

// Appends every file below directory (with a trailing backslash or not) to
// list, with its full name, and adds its size to *total. False when an
// append failed (status set) or the walk went too deep.
bool ListFilesRecursively(ArchiveContext& context, const char* directory, FileMaskList* list, uint64_t* total);
// Deletes everything below directory and then the directory. False when
// something could not be deleted; names shorter than 4 characters (a root)
// are refused.
bool DeleteTree(const char* directory);
