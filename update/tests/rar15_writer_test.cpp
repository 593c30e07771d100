// The RAR 1.5 writers: entry flags and order, the solid chain that passes
// over files it cannot use, and the cipher's lengths; every archive checked
// by the independent readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update/tests/writer_harness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
using writer_test::Entry;
using writer_test::ReadEntries;
using writer_test::WriteArchive;
using writer_test::WriteOptions;

WriteOptions Rar15(const TempDir& dir, int solid, const std::string& password = "") {
  WriteOptions o;
  o.format = 4;
  o.dictionaryKb = 256;  // not used by RAR 1.5 data
  o.solid = solid;
  o.password = password;
  o.inputPath = dir / "in";
  return o;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

std::vector<uint8_t> Data(const std::string& archive, const Entry& e) {
  std::vector<uint8_t> all = testing_support::ReadFileBytes(archive);
  return std::vector<uint8_t>(all.begin() + static_cast<ptrdiff_t>(e.dataOffset),
                              all.begin() + static_cast<ptrdiff_t>(e.dataOffset + e.packSize));
}

void MakeInput(const TempDir& dir) {
  WriteFileBytes(dir / "in/a.c", TextBytes(30000, 1));
  WriteFileBytes(dir / "in/b.c", RandomBytes(20000, 2));
  WriteFileBytes(dir / "in/c.c", TextBytes(20000, 1));
  WriteFileBytes(dir / "in/d.c", {});
  WriteFileBytes(dir / "in/e.c", TextBytes(9000, 5));
  fs::create_directories(dir / "in/sub");
}

const std::vector<std::string> kMasks = {"a.c", "b.c", "sub", "c.c", "d.c", "e.c"};

TEST(Rar15WriterTest, EveryEntryStandsAlone) {
  TempDir dir;
  MakeInput(dir);
  ASSERT_EQ(WriteArchive(dir / "a.rar", kMasks, Rar15(dir, 0)), 0);
  auto entries = ReadEntries(dir / "a.rar");
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"a.c", "b.c", "sub", "c.c", "d.c", "e.c"}));
  for (const Entry& e : entries) {
    EXPECT_EQ(e.unpVer, 15) << e.name;
    EXPECT_EQ(e.flags, e.name == "sub" ? 0x80E0 : 0x8000) << e.name;
  }
  EXPECT_EQ(entries[1].method, 0x30);
  EXPECT_EQ(entries[1].packSize, 20000u);
  EXPECT_EQ(entries[4].packSize, 0u);
  auto verdict = OracleVerify(dir / "a.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// One chain of the compressed files; the directory, the empty file and the
// file that did not compress follow it, outside the chain, so that no reader
// loses its place in the stream.
TEST(Rar15WriterTest, SolidChainThenWhatItPassedOver) {
  TempDir dir;
  MakeInput(dir);
  ASSERT_EQ(WriteArchive(dir / "a.rar", kMasks, Rar15(dir, 1)), 0);
  auto entries = ReadEntries(dir / "a.rar");
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"a.c", "c.c", "e.c", "b.c", "d.c", "sub"}));
  const uint16_t flags[] = {0x8000, 0x8010, 0x8010, 0x8000, 0x8000, 0x80E0};
  // Compressed data names its type (1: 0x32); an empty file and a directory carry 0x33.
  const uint8_t methods[] = {0x32, 0x32, 0x32, 0x30, 0x33, 0x33};
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(entries[i].flags, flags[i]) << entries[i].name;
    EXPECT_EQ(entries[i].method, methods[i]) << entries[i].name;
  }
  auto verdict = OracleVerify(dir / "a.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// The file after one that had to be stored is coded as if the stored file
// were not there: the same bytes as in a chain without it.
TEST(Rar15WriterTest, StoredFileIsRolledBackOutOfTheChain) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.c", TextBytes(30000, 1));
  WriteFileBytes(dir / "in/b.c", RandomBytes(20000, 2));
  WriteFileBytes(dir / "in/c.c", TextBytes(20000, 1));
  WriteFileBytes(dir / "two/a.c", TextBytes(30000, 1));
  WriteFileBytes(dir / "two/c.c", TextBytes(20000, 1));
  ASSERT_EQ(WriteArchive(dir / "three.rar", {"a.c", "b.c", "c.c"}, Rar15(dir, 1)), 0);
  WriteOptions o = Rar15(dir, 1);
  o.inputPath = dir / "two";
  ASSERT_EQ(WriteArchive(dir / "two.rar", {"a.c", "c.c"}, o), 0);
  auto three = ReadEntries(dir / "three.rar");
  auto two = ReadEntries(dir / "two.rar");
  ASSERT_EQ(Names(three), (std::vector<std::string>{"a.c", "c.c", "b.c"}));
  ASSERT_EQ(Names(two), (std::vector<std::string>{"a.c", "c.c"}));
  EXPECT_EQ(Data(dir / "three.rar", three[1]), Data(dir / "two.rar", two[1]));
  // c.c repeats a.c: coded against it, it is a fraction of its size.
  EXPECT_LT(three[1].packSize, 20000u / 4);
  auto verdict = OracleVerify(dir / "three.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// The stream cipher adds nothing to stored data; compressed data is padded
// to whole 16-byte blocks by the output stage. Directories stay in the clear.
TEST(Rar15WriterTest, EncipheredLengths) {
  for (int solid : {0, 1}) {
    TempDir dir;
    MakeInput(dir);
    ASSERT_EQ(WriteArchive(dir / "a.rar", kMasks, Rar15(dir, solid, "pass word")), 0);
    for (const Entry& e : ReadEntries(dir / "a.rar")) {
      if (e.name == "sub") {
        EXPECT_EQ(e.flags & 0x0004, 0);
        continue;
      }
      EXPECT_EQ(e.flags & 0x0004, 0x0004) << e.name;
      if (e.method == 0x30) {
        EXPECT_EQ(e.packSize, e.unpSize) << e.name;
      } else {
        EXPECT_EQ(e.packSize % 16, 0u) << e.name;
      }
    }
    // 7z reads no RAR 1.5 cipher.
    auto verdict = OracleVerify(dir / "a.rar", dir / "in", "pass word", "unrar,unar");
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  }
}

TEST(Rar15WriterTest, StoreOnlyTypeWritesEveryFileStored) {
  TempDir dir;
  MakeInput(dir);
  WriteOptions o = Rar15(dir, 1);
  o.type = 0;
  ASSERT_EQ(WriteArchive(dir / "a.rar", kMasks, o), 0);
  for (const Entry& e : ReadEntries(dir / "a.rar")) {
    if (e.unpSize > 0) {
      EXPECT_EQ(e.method, 0x30) << e.name;
    }
  }
  auto verdict = OracleVerify(dir / "a.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

}  // namespace
