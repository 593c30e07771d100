// Test host for changing existing archives: opens an archive with
// InitArcFile as an archiver application does, adds, deletes or makes a
// directory, and reads the blocks of the result back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rarfmt.h"
#include "testing/test_support.h"
#include "update/tests/writer_harness.h"

namespace change_test {

struct ChangeOptions {
  int format = 5;
  int dictionaryKb = 1024;
  int type = 1;
  int storePaths = 1;
  std::string inputPath;
  std::string relativePath;
  std::string password;
  OkToReplaceProc okToReplace = nullptr;
  SkipFileProc skipFile = nullptr;
  ProgressProc progress = nullptr;
  CryptKeyProc cryptKey = nullptr;
  FileNameProc fileName = nullptr;
  SignalProc signal = nullptr;
  HostValue host = 0;
  bool fullRebuild = false;  // a solid archive is coded again whole
};

inline void Prepare(const std::string& archive, const ChangeOptions& o) {
  InitArcFile(archive.c_str());
  CompExtraFeatures features;
  memset(&features, 0, sizeof features);
  features.format = o.format;
  features.dictionaryCode = dictionary_code::CodeOfKb(o.dictionaryKb);
  features.type = o.type;
  features.storePaths = o.storePaths;
  features.rebuild = o.fullRebuild ? kFullSolidRebuild : 0;
  if (!o.password.empty()) {
    features.encrypt = 1;
    strncpy(features.password, o.password.c_str(), sizeof features.password - 1);
  }
  strncpy(features.inputPath, o.inputPath.c_str(), sizeof features.inputPath - 1);
  strncpy(features.relativePath, o.relativePath.c_str(), sizeof features.relativePath - 1);
  SetCompExtraFeatures(&features);
  SetOkToReplaceProc(o.host, o.okToReplace);
  SetSkipFileProc(o.host, o.skipFile);
  SetSetProgressProc(o.host, o.progress);
  SetSetCryptKeyProc(o.host, o.cryptKey);
  SetSetFileNameProc(o.host, o.fileName);
  SetSetSignalProc(o.host, o.signal);
}

inline FileMaskList MaskList(const std::vector<std::string>& masks) {
  FileMaskList list;
  InitFileMaskList(&list);
  for (const std::string& mask : masks) AppendFileMask(mask.c_str(), &list);
  return list;
}

// Each returns the status the host reads afterwards.
inline int AddFiles(const std::string& archive, const std::vector<std::string>& masks, const ChangeOptions& o) {
  Prepare(archive, o);
  int status = GetArchiveStatus();
  if (status == 0) {
    FileMaskList list = MaskList(masks);
    CompressFileMaskListArc(&list);
    status = GetArchiveStatus();
    DoneFileMaskList(&list);
  }
  DoneArcFile();
  return status;
}

inline int DeleteEntries(const std::string& archive, const std::vector<std::string>& masks,
                         const ChangeOptions& o = {}) {
  Prepare(archive, o);
  FileMaskList list = MaskList(masks);
  DeleteFileMaskListArc(&list);
  int status = GetArchiveStatus();
  DoneFileMaskList(&list);
  DoneArcFile();
  return status;
}

inline int MakeDirectory(const std::string& archive, const std::string& name, const ChangeOptions& o = {}) {
  Prepare(archive, o);
  CreateDirectoryArc(name.c_str());
  int status = GetArchiveStatus();
  DoneArcFile();
  return status;
}

// Answers the reading side's password question with the host value's text.
inline int32_t RARFMT_CALL GivePassword(HostValue host, char* buffer, const char*, int32_t) {
  strncpy(buffer, reinterpret_cast<const char*>(host), 255);
  return 1;
}

// TestArc over the archive: our reader decodes every entry and checks it.
inline int TestWithOurReader(const std::string& archive, const std::string& password = "") {
  InitArcFile(archive.c_str());
  if (!password.empty()) SetSetCryptKeyProc(reinterpret_cast<HostValue>(password.c_str()), GivePassword);
  TestArc();
  int status = GetArchiveStatus();
  DoneArcFile();
  return status;
}

// One block of an archive: its bytes and, for entries, the fields tests look at.
struct Block {
  uint8_t type;
  uint16_t flags;
  std::string name;
  uint32_t unpSize;
  uint32_t crc;
  uint32_t time;
  uint32_t attributes;
  uint8_t hostOs;
  uint8_t unpVer;
  uint8_t method;
  std::vector<uint8_t> bytes;  // header and data
};

struct Layout {
  size_t headSize = 0;   // program head, marker and main header
  std::vector<Block> blocks;
  bool broken = false;
};

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) { return writer_test::Le(b, at, n); }

// Walks the blocks after the main header up to the end block or the end.
inline Layout ReadLayout(const std::string& archive) {
  std::vector<uint8_t> b = testing_support::ReadFileBytes(archive);
  Layout layout;
  static const uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  size_t marker = 0;
  while (marker + 20 <= b.size() && memcmp(&b[marker], kMarker, 7) != 0) marker++;
  if (marker + 20 > b.size()) {
    layout.broken = true;
    return layout;
  }
  size_t at = marker + 7 + Le(b, marker + 12, 2);
  layout.headSize = at;
  while (at + 7 <= b.size()) {
    Block block{};
    block.type = b[at + 2];
    block.flags = static_cast<uint16_t>(Le(b, at + 3, 2));
    uint32_t headSize = Le(b, at + 5, 2);
    if (block.type == 0x7B) break;
    uint64_t data = 0;
    if (block.type == 0x74) {
      data = Le(b, at + 7, 4);
      block.unpSize = Le(b, at + 11, 4);
      block.hostOs = b[at + 15];
      block.crc = Le(b, at + 16, 4);
      block.time = Le(b, at + 20, 4);
      block.unpVer = b[at + 24];
      block.method = b[at + 25];
      uint32_t nameSize = Le(b, at + 26, 2);
      block.attributes = Le(b, at + 28, 4);
      block.name.assign(reinterpret_cast<const char*>(&b[at + 32]), nameSize);
    } else if (block.type == 0x77 || block.type == 0x78 || (block.flags & 0x8000)) {
      data = Le(b, at + 7, 4);
    }
    if (headSize < 7 || at + headSize + data > b.size()) {
      layout.broken = true;
      break;
    }
    block.bytes.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + headSize + data));
    layout.blocks.push_back(block);
    at += static_cast<size_t>(headSize + data);  // within b, checked above
  }
  return layout;
}

inline std::vector<std::string> EntryNames(const Layout& layout) {
  std::vector<std::string> names;
  for (const Block& b : layout.blocks)
    if (b.type == 0x74) names.push_back(b.name);
  return names;
}

inline const Block* FindEntry(const Layout& layout, const std::string& name) {
  for (const Block& b : layout.blocks)
    if (b.type == 0x74 && b.name == name) return &b;
  return nullptr;
}

// The names in a directory, sorted: what a change left behind.
inline std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The rebuild directory goes below a temporary directory of the test's own,
// so that what it leaves behind can be seen.
class RebuildDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(system_ / "rebuild"); }
  void TearDown() override {
    // Rebuild directories are named by a number; the test's own
    // temporary directories live there too.
    for (const auto& e : std::filesystem::directory_iterator(system_ / "rebuild")) {
      const std::string name = e.path().filename().string();
      const size_t digits = name.find_first_not_of("0123456789");
      EXPECT_TRUE(digits != std::string::npos && digits < 6) << "a rebuild directory was left behind: " << name;
    }
  }
  testing_support::TempDir system_;
  testing_support::ScopedEnvironment tmpdir_{"TMPDIR", system_ / "rebuild"};
};

}  // namespace change_test
