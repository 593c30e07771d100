// A non-solid entry's data depends only on its file and the settings: the
// same bytes whether the file is written alone or after others.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "update/tests/writer_harness.h"

namespace {

using testing_support::TempDir;
using writer_test::ReadEntries;
using writer_test::WriteArchive;
using writer_test::WriteOptions;

using Case = writer_test::SettingCase;

// Writes a set of files into one archive, then each file into an archive of its own with the same
// settings, and expects equal method, packed size and packed bytes. Anything carried over from one
// entry to the next would make the two differ. Cases supplies the settings, and DataOf cuts out
// the bytes to compare.
class EntryIndependenceTest : public ::testing::TestWithParam<Case> {};

// The offset counts from the start of the archive, so the entry must have been read from these
// same bytes. Headers stay out of the comparison.
std::vector<uint8_t> DataOf(const std::vector<uint8_t>& archive, const writer_test::Entry& e) {
  return {archive.begin() + static_cast<std::ptrdiff_t>(e.dataOffset),
          archive.begin() + static_cast<std::ptrdiff_t>(e.dataOffset + e.packSize)};
}

TEST_P(EntryIndependenceTest, SameBytesAloneAndAmongOthers) {
  const auto [format, dictionary, type, encrypted] = GetParam();
  TempDir dir;
  const std::string root = dir / "in";
  // Large files first, so that every later, shorter file meets a window and
  // tables full of what came before it; the texts share their words.
  std::vector<std::string> names;
  auto add = [&](const std::string& name, const std::vector<uint8_t>& data) {
    testing_support::WriteFileBytes(root + "/" + name, data);
    names.push_back(name);
  };
  std::vector<uint8_t> big;
  // At 600000 bytes or more the file exceeds a 512 KB window (524288 bytes), but not one of 1024
  // KB.
  for (uint32_t i = 0; big.size() < 600000; i++) {
    std::vector<uint8_t> part = testing_support::TextBytes(30000, i % 4);
    big.insert(big.end(), part.begin(), part.end());
  }
  add("big.txt", big);
  add("bin", testing_support::ReadFileBytes("/usr/bin/ls"));
  for (uint32_t i = 0; i < 10; i++) {
    add("t" + std::to_string(i) + ".txt", testing_support::TextBytes(200 + i * 1777, i % 4));
  }
  // Repeats the start of big.txt, so history left over from that file would offer long matches
  // that the lone archive can't have.
  add("tail.txt", std::vector<uint8_t>(big.begin(), big.begin() + 3000));

  WriteOptions o;
  o.format = format;
  o.dictionaryKb = dictionary;
  o.type = type;
  o.inputPath = root;
  if (encrypted) o.password = "pass word";
  const std::string all = dir / "all.rar";
  ASSERT_EQ(WriteArchive(all, names, o), 0);
  const std::vector<uint8_t> allBytes = testing_support::ReadFileBytes(all);
  const auto entries = ReadEntries(all);
  // Fatal, since names and entries are indexed together below.
  ASSERT_EQ(entries.size(), names.size());
  for (size_t i = 0; i < names.size(); i++) {
    const std::string alone = dir / ("alone" + std::to_string(i) + ".rar");
    ASSERT_EQ(WriteArchive(alone, {names[i]}, o), 0);
    const std::vector<uint8_t> aloneBytes = testing_support::ReadFileBytes(alone);
    const auto single = ReadEntries(alone);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].method, entries[i].method) << names[i];
    EXPECT_EQ(single[0].packSize, entries[i].packSize) << names[i];
    // EXPECT_TRUE on the comparison keeps a failure from printing whole buffers; the file name is
    // enough.
    EXPECT_TRUE(DataOf(aloneBytes, single[0]) == DataOf(allBytes, entries[i])) << names[i];
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Format 5 runs every dictionary with every type, 5 x 4 = 20 cases. Format 4 adds four with 64
  // KB, and one encrypted case for each format makes 26.
  for (int dictionary : {64, 128, 256, 512, 1024})
    for (int type = 1; type <= 4; type++) cases.emplace_back(5, dictionary, type, false);
  for (int type = 1; type <= 4; type++) cases.emplace_back(4, 64, type, false);
  cases.emplace_back(5, 1024, 1, true);
  cases.emplace_back(4, 64, 1, true);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(NonSolid, EntryIndependenceTest, ::testing::ValuesIn(Cases()), writer_test::SettingCaseName);

}  // namespace
