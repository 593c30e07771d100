/*
 * Decides which input files an update or freshen takes, and finishes a move by deleting what was
 * archived. Freshening narrows the mask list against names read from the open archive. Moving
 * opens the archive by itself, tests it, and only then touches the disk, files first and
 * directories last. Both work through the plug-in's single status value, so the order of its calls
 * matters.
 */
#include "host/update_modes.h"

#include <algorithm>
#include <cstdio>

#include "host/archive_listing.h"
#include "host/display_name.h"
#include "host/selection.h"
#include "platform/file_io.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kDosTimeStep = 2;  // seconds

std::string Folded(const std::string& name) {
  std::vector<char> bytes(name.begin(), name.end());
  bytes.push_back('\0');
  AnsiUpper(bytes.data());
  return UserForm(bytes.data());
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

}  // namespace

bool IsNewerThanEntry(const FileDescription& file, const FileDescription& entry) {
  // With an entry at second 100, a file at 101 is not newer, one at 102 is.
  return FileTimeToUnixTime(file.lastWriteTime) >= FileTimeToUnixTime(entry.lastWriteTime) + kDosTimeStep;
}

void KeepNamesInArchive(Plugin& plugin, bool storePaths, std::vector<std::string>* masks) {
  std::set<std::string> held;
  {
    const ArchiveListing listing(plugin);
    for (const ArcFileEntry* e = listing.head(); e != nullptr; e = e->next) held.insert(Folded(e->entryName));
  }
  // Clears what the listing left in the status; an archive that lists no names leaves masks empty.
  plugin.SetArchiveStatus(0);
  masks->erase(std::remove_if(masks->begin(), masks->end(),
                              [&](const std::string& mask) {
                                std::string stored = mask;
                                // Without stored paths, docs\a.txt is looked up as a.txt.
                                if (!storePaths) {
                                  const size_t slash = stored.find_last_of('\\');
                                  if (slash != std::string::npos) stored.erase(0, slash + 1);
                                }
                                return held.count(Folded(stored)) == 0;
                              }),
               masks->end());
}

int MoveArchivedFiles(Plugin& plugin, const std::string& archive, const std::string& password,
                      const std::string& inputDir, const std::vector<std::string>& masks,
                      const std::set<std::string>& archived) {
  // Nothing is deleted unless the archive reads back whole.
  plugin.InitArcFile(archive.c_str());
  if (!password.empty()) plugin.SetCryptKey(password.c_str());
  if (plugin.GetArchiveStatus() == 0) plugin.TestArc();
  // Read before DoneArcFile, so that closing cannot replace the test's result.
  const int32_t tested = plugin.GetArchiveStatus();
  plugin.DoneArcFile();
  if (tested != 0) return -1;
  int failed = 0;
  std::vector<std::string> directories;
  for (const std::string& mask : masks) {
    const std::string path = JoinHost(inputDir, mask);
    if (archived.count(path) == 0) continue;
    // A link to a directory goes to FileDelete below, not to the directory list.
    if (IsExistingDirectory(path.c_str()) == 1 && IsSymbolicLink(path.c_str()) != 1) {
      directories.push_back(path);
      continue;
    }
    if (FileDelete(path.c_str()) == 0) {
      fprintf(stderr, "rarfmt: %s: archived, but cannot be deleted\n", ShownPath(path).c_str());
      failed++;
    }
  }
  // Deepest first; a directory that still holds something stays.
  std::sort(directories.begin(), directories.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& dir : directories) RemoveEmptyDirectory(dir.c_str());
  return failed;
}
