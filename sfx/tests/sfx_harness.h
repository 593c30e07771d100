// Test host for self-extracting creation: makes programs through the
// plug-in's exports, runs them and compares what they extract.
#pragma once
#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/sfx_trailer.h"
#include "rarfmt.h"
#include "testing/test_support.h"

namespace sfx_test {

namespace fs = std::filesystem;

// With the default kind 2 and level 2 the trailer is completed. The program tests expect kinds 0
// and 1, and kind 2 with level 1, to keep the library's head byte for byte.
struct SfxSettings {
  int32_t kind = 2;
  int32_t level = 2;
  int32_t volumeSize = 0;
  int32_t overwrite = 0;
  std::string destination;
  std::string title;
  int32_t compressionType = 1;  // for the archive, not the settings block
};

// Lays the settings out at fixed offsets: four 32-bit numbers from 0, the destination in bytes 16
// to 275 and the title in bytes 276 to 531. Clearing the block first matters, because strncpy
// stops one byte short of each text field and that zero byte ends a text that was cut.
inline void FillSettings(const SfxSettings& s, uint8_t* block) {
  memset(block, 0, kSfxSettingsSize);
  memcpy(block + 0, &s.kind, 4);
  memcpy(block + 4, &s.level, 4);
  memcpy(block + 8, &s.volumeSize, 4);
  memcpy(block + 12, &s.overwrite, 4);
  strncpy(reinterpret_cast<char*>(block + 16), s.destination.c_str(), 259);
  strncpy(reinterpret_cast<char*>(block + 276), s.title.c_str(), 255);
}

// Changes only the separators, so "in/data" becomes "in\data"; a drive letter is not added.
inline std::string HostForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A tree of files with times on even seconds (DOS times keep two-second
// steps); the masks name each file relative to the tree.
struct Tree {
  std::string root;
  std::vector<std::string> masks;
  int entries = 0;  // files and directories
};

inline void SetTime(const std::string& path, int64_t seconds) {
  struct utimbuf t {};
  t.actime = t.modtime = static_cast<time_t>(seconds);
  utime(path.c_str(), &t);
}

inline Tree BuildTree(const std::string& root, size_t randomBytes = 150000) {
  Tree t;
  t.root = root;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"readme.txt", testing_support::TextBytes(30000, 3)},
      {"empty.txt", {}},
      {"data/random.bin", testing_support::RandomBytes(randomBytes, 4)},
      {"data/notes.txt", testing_support::TextBytes(9000, 5)},
  };
  fs::create_directories(root + "/data");
  // An even start and an even step of 86402 seconds keep every time even: the first file gets
  // 1600086402, the next 1600172804. Each file has a different time, so swapped times show up in a
  // comparison.
  int64_t when = 1600000000;
  for (const auto& [name, bytes] : files) {
    testing_support::WriteFileBytes(root + "/" + name, bytes);
    // Set after the write, which would otherwise replace the time with the current one.
    SetTime(root + "/" + name, when += 3600 * 24 + 2);
  }
  t.masks = {"readme.txt", "empty.txt", "data", "data\\random.bin", "data\\notes.txt"};
  // Four files and the directory data; the programs report this number as "5 entries tested".
  t.entries = 5;
  return t;
}

// Relative path -> bytes and modification time of every file below root.
struct Seen {
  std::vector<uint8_t> bytes;
  int64_t mtime;
};
inline std::map<std::string, Seen> Snapshot(const std::string& root) {
  std::map<std::string, Seen> out;
  // A missing root counts as an empty tree, so CompareTrees lists every wanted file as missing
  // instead of throwing.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Directories are skipped, so a comparison does not notice a missing or extra empty directory.
    if (!e.is_regular_file()) continue;
    struct stat st {};
    stat(e.path().c_str(), &st);
    out[fs::relative(e.path(), root).string()] = {testing_support::ReadFileBytes(e.path().string()),
                                                  static_cast<int64_t>(st.st_mtime)};
  }
  return out;
}

// Whether the two trees hold the same names, bytes and times.
inline std::string CompareTrees(const std::string& want, const std::string& got) {
  // Returns the differences as text, empty when the trees match, so a failed expectation prints
  // what is wrong. A file is listed with its first difference only: when the bytes differ, its
  // time is not compared.
  const auto a = Snapshot(want), b = Snapshot(got);
  std::string problems;
  for (const auto& [name, seen] : a) {
    auto it = b.find(name);
    if (it == b.end()) problems += "missing " + name + "; ";
    else if (it->second.bytes != seen.bytes) problems += "bytes differ " + name + "; ";
    else if (it->second.mtime != seen.mtime) problems += "time differs " + name + "; ";
  }
  for (const auto& [name, seen] : b)
    if (!a.count(name)) problems += "extra " + name + "; ";
  return problems;
}

// Callbacks a test can set for the next creation.
struct Hooks {
  SfxProgressProc sfxProgress = nullptr;
  OkToReplaceProc okToReplace = nullptr;
  GetNextDiskProc nextDisk = nullptr;
  HostValue host = 0;
};

// A callback left null is not registered at all, rather than registered as null.
inline void RegisterHooks(const Hooks& h) {
  if (h.sfxProgress) SetSetSfxProgressProc(h.host, h.sfxProgress);
  if (h.okToReplace) SetOkToReplaceProc(h.host, h.okToReplace);
  if (h.nextDisk) SetGetNextDiskProc(h.host, h.nextDisk);
}

// CompressFileMaskListArc with the self-extracting option; the status.
inline int MakeFromFiles(const std::string& target, const Tree& tree, const SfxSettings& s, const Hooks& h = {}) {
  CreateArcFile(target.c_str());
  if (GetArchiveStatus() != 0) return GetArchiveStatus();
  CompExtraFeatures f;
  memset(&f, 0, sizeof f);
  f.format = 5;
  f.dictionaryCode = 8;
  f.type = s.compressionType;
  f.storePaths = 1;
  f.selfExtracting = 1;
  strncpy(f.inputPath, HostForm(tree.root).c_str(), sizeof f.inputPath - 1);
  // The settings travel inside the features, so the block must be filled before
  // SetCompExtraFeatures is called.
  FillSettings(s, f.sfxSettings);
  SetCompExtraFeatures(&f);
  RegisterHooks(h);
  FileMaskList list;
  InitFileMaskList(&list);
  for (const std::string& m : tree.masks) AppendFileMask(m.c_str(), &list);
  CompressFileMaskListArc(&list);
  // Read before the list and the archive are released, so the result is that of the compression
  // and not of the cleanup.
  const int status = GetArchiveStatus();
  DoneFileMaskList(&list);
  DoneArcFile();
  return status;
}

// A plain archive of the tree.
inline int MakeArchive(const std::string& archive, const Tree& tree) {
  CreateArcFile(archive.c_str());
  CompExtraFeatures f;
  // With everything else zero, selfExtracting stays off and the same calls as in MakeFromFiles
  // write an archive without a head.
  memset(&f, 0, sizeof f);
  f.format = 5;
  f.dictionaryCode = 8;
  f.type = 1;
  f.storePaths = 1;
  strncpy(f.inputPath, HostForm(tree.root).c_str(), sizeof f.inputPath - 1);
  SetCompExtraFeatures(&f);
  FileMaskList list;
  InitFileMaskList(&list);
  for (const std::string& m : tree.masks) AppendFileMask(m.c_str(), &list);
  CompressFileMaskListArc(&list);
  const int status = GetArchiveStatus();
  DoneFileMaskList(&list);
  DoneArcFile();
  return status;
}

// CreateExeArc on an existing archive; the status.
inline int MakeFromArchive(const std::string& archive, const std::string& target, const SfxSettings& s,
                           const Hooks& h = {}) {
  // The existing archive is the one opened here; the program's name goes only to CreateExeArc.
  InitArcFile(archive.c_str());
  RegisterHooks(h);
  uint8_t block[kSfxSettingsSize];
  FillSettings(s, block);
  CreateExeArc(target.c_str(), block);
  const int status = GetArchiveStatus();
  DoneArcFile();
  return status;
}

// Keeps a path with blanks together as one argument; the name must not hold a single quote itself.
inline std::string Quoted(const std::string& s) { return "'" + s + "'"; }

inline testing_support::CommandResult RunProgram(const std::string& program, const std::string& args) {
  return testing_support::RunCommand(Quoted(program) + " " + args);
}

inline testing_support::CommandResult Rarfmt(const std::string& args) {
  return testing_support::RunCommand(Quoted(testing_support::BinDir() + "/rarfmt") + " " + args);
}

// Where the archive starts behind the head: the marker's position.
inline size_t MarkerPosition(const std::vector<uint8_t>& file) {
  // Only the first seven bytes are compared. The byte at offset 9 must match as well, because the
  // head in front may hold the same seven bytes as data of its own. A file shorter than 10 bytes
  // gives npos.
  static const uint8_t marker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0};
  for (size_t i = 0; i + 10 <= file.size(); i++)
    if (memcmp(&file[i], marker, 7) == 0 && file[i + 9] == 0x73) return i;
  return std::string::npos;
}

// The completed trailer of a program, unscrambled.
inline std::vector<uint8_t> PlainBlocks(const std::vector<uint8_t>& file) {
  using namespace sfx_trailer;
  // The file must hold a marker at least kBlocksBeforeArchive bytes in; callers check
  // MarkerPosition first, since npos would give a meaningless offset here.
  const size_t at = MarkerPosition(file) - kBlocksBeforeArchive;
  std::vector<uint8_t> plain(kBlocksSize);
  constexpr KeyTables keys = PrepareKeyTables();
  // The three blocks are unscrambled one by one, each from its own start, and land at the same
  // offsets in plain as in the file, so the sfx_trailer offsets work on the result.
  Unscramble(keys, plain.data() + kFirstBlockAt, &file[at + kFirstBlockAt], kFirstBlockSize);
  Unscramble(keys, plain.data() + kSecondBlockAt, &file[at + kSecondBlockAt], kSecondBlockSize);
  Unscramble(keys, plain.data() + kThirdBlockAt, &file[at + kThirdBlockAt], kThirdBlockSize);
  return plain;
}

// Names of every file in a directory.
inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare the names with a literal
  // list. Subdirectories are named too, but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sfx_test
