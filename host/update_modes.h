// What a, u and f share beyond adding: u replaces an entry only with a newer
// file, f (freshen) only replaces entries and adds no new name, and --move
// deletes the files once the archive holding them has been written and
// tested.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "host/plugin.h"

enum class AddMode { add, update, freshen };

// Whether the file on disk is newer than the entry: by more than the two
// seconds of an entry's DOS time.
bool IsNewerThanEntry(const FileDescription& file, const FileDescription& entry);

// Keeps the masks whose stored names the open archive already holds
// (compared without letter case); storePaths as the write stores them.
void KeepNamesInArchive(Plugin& plugin, bool storePaths, std::vector<std::string>* masks);

// Tests the written archive, then deletes the files of masks (host form,
// below inputDir) that the write announced in archived, and the directories
// among them that are empty then. The number of files that could not be
// deleted, or -1 when the test failed and nothing was deleted.
int MoveArchivedFiles(Plugin& plugin, const std::string& archive, const std::string& password,
                      const std::string& inputDir, const std::vector<std::string>& masks,
                      const std::set<std::string>& archived);
