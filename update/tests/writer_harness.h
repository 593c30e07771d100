// Test host for the archive writers: writes an archive through the plug-in's
// exports as an archiver application does, and reads back the entry headers
// of what was written.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/dictionary_code.h"
#include "rarfmt.h"
#include "testing/test_support.h"

namespace writer_test {

struct WriteOptions {
  int format = 5;
  int dictionaryKb = 1024;
  int type = 1;
  int solid = 0;
  int multimedia = 0;
  int storePaths = 1;
  std::string password;
  std::string inputPath;
  FileNameProc fileName = nullptr;
  ProgressProc progress = nullptr;
  SkipFileProc skipFile = nullptr;
  HostValue host = 0;
};

// Returns the archive status the host reads after the write.
inline int WriteArchive(const std::string& archive, const std::vector<std::string>& masks,
                        const WriteOptions& o) {
  CreateArcFile(archive.c_str());
  CompExtraFeatures features;
  memset(&features, 0, sizeof features);
  features.format = o.format;
  features.dictionaryCode = dictionary_code::CodeOfKb(o.dictionaryKb, dictionary_code::kLastRar5);
  features.type = o.type;
  features.solid = o.solid;
  features.multimedia = o.multimedia;
  features.storePaths = o.storePaths;
  if (!o.password.empty()) {
    features.encrypt = 1;
    strncpy(features.password, o.password.c_str(), sizeof features.password - 1);
  }
  strncpy(features.inputPath, o.inputPath.c_str(), sizeof features.inputPath - 1);
  SetCompExtraFeatures(&features);
  if (o.fileName != nullptr) SetSetFileNameProc(o.host, o.fileName);
  if (o.progress != nullptr) SetSetProgressProc(o.host, o.progress);
  if (o.skipFile != nullptr) SetSkipFileProc(o.host, o.skipFile);
  FileMaskList list;
  InitFileMaskList(&list);
  for (const std::string& mask : masks) AppendFileMask(mask.c_str(), &list);
  CompressFileMaskListArc(&list);
  int result = GetArchiveStatus();
  DoneFileMaskList(&list);
  DoneArcFile();
  return result;
}

struct Entry {
  uint16_t flags;
  uint32_t packSize;
  uint32_t unpSize;
  uint32_t fileCrc;
  uint8_t unpVer;
  uint8_t method;
  uint32_t attributes;
  std::string name;
  size_t dataOffset;
};

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// The entries of an archive written by us: marker, 13-byte main header, then
// entry headers each followed by its data up to the end of the file. Empty
// when the layout is broken anywhere.
inline std::vector<Entry> ReadEntries(const std::string& archive) {
  std::vector<uint8_t> b = testing_support::ReadFileBytes(archive);
  std::vector<Entry> entries;
  if (b.size() < 20) return entries;
  size_t at = 20;
  while (at < b.size()) {
    if (at + 32 > b.size() || b[at + 2] != 0x74) return {};
    Entry e{};
    e.flags = static_cast<uint16_t>(Le(b, at + 3, 2));
    uint32_t headSize = Le(b, at + 5, 2);
    e.packSize = Le(b, at + 7, 4);
    e.unpSize = Le(b, at + 11, 4);
    e.fileCrc = Le(b, at + 16, 4);
    e.unpVer = b[at + 24];
    e.method = b[at + 25];
    uint32_t nameSize = Le(b, at + 26, 2);
    e.attributes = Le(b, at + 28, 4);
    if (headSize != 32 + nameSize || at + headSize > b.size()) return {};
    e.name.assign(reinterpret_cast<const char*>(&b[at + 32]), nameSize);
    e.dataOffset = at + headSize;
    at += headSize + e.packSize;
    if (at > b.size()) return {};
    entries.push_back(e);
  }
  return entries;
}

// A small tree that holds every kind of file the writer must handle; the
// masks name each file relative to the tree.
struct Corpus {
  std::vector<std::string> masks;
};

inline void AddFile(const std::string& root, const std::string& relative, const std::vector<uint8_t>& data,
                    Corpus* corpus) {
  testing_support::WriteFileBytes(root + "/" + relative, data);
  std::string mask = relative;
  for (char& c : mask) {
    if (c == '/') c = '\\';
  }
  corpus->masks.push_back(mask);
}

inline Corpus BuildCorpus(const std::string& root) {
  using testing_support::RandomBytes;
  using testing_support::TextBytes;
  Corpus corpus;
  AddFile(root, "empty.txt", {}, &corpus);
  AddFile(root, "one.bin", {0x41}, &corpus);
  AddFile(root, "two.bin", {0x00, 0xFF}, &corpus);
  AddFile(root, "docs/readme.txt", TextBytes(20000, 1), &corpus);
  AddFile(root, "bin/ls", testing_support::ReadFileBytes("/usr/bin/ls"), &corpus);
  AddFile(root, "random.dat", RandomBytes(100000, 2), &corpus);
  // Longer than twice the largest window, with text and noise mixed so that
  // matches reach far back and the window slides.
  std::vector<uint8_t> big;
  for (uint32_t i = 0; big.size() < 2300000; i++) {
    std::vector<uint8_t> part = i % 7 == 3 ? RandomBytes(3000, i) : TextBytes(40000, i % 5);
    big.insert(big.end(), part.begin(), part.end());
  }
  AddFile(root, "logs/big.log", big, &corpus);
  // A solid run of like files.
  for (int i = 0; i < 12; i++) {
    char name[32];
    snprintf(name, sizeof name, "src/unit%02d.%s", i, i % 3 == 0 ? "h" : "c");
    AddFile(root, name, TextBytes(3000 + static_cast<size_t>(i) * 517, 10 + static_cast<uint32_t>(i)), &corpus);
  }
  AddFile(root, "src/empty.c", {}, &corpus);
  return corpus;
}

// A writer setting of the parameterised tests: format, dictionary KB,
// compression type, password.
using SettingCase = std::tuple<int, int, int, bool>;

inline std::string SettingCaseName(const ::testing::TestParamInfo<SettingCase>& info) {
  const auto [format, dictionary, type, encrypted] = info.param;
  char name[64];
  snprintf(name, sizeof name, "f%d_d%d_t%d%s", format, dictionary, type, encrypted ? "_password" : "");
  return name;
}

}  // namespace writer_test
