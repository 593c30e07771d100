// A change of an existing archive keeps the compression it was made with:
// deleting from a solid archive never makes it larger, and adding a file
// leaves every entry at its level, when the host names no level of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update/tests/change_harness.h"

namespace {

namespace fs = std::filesystem;
using change_test::AddFiles;
using change_test::ChangeOptions;
using change_test::DeleteEntries;
using testing_support::OracleVerify;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
using writer_test::ReadEntries;

struct Level {
  int format;
  int type;
  int solid;
};
void PrintTo(const Level& c, std::ostream* os) {
  *os << "format " << c.format << ", type " << c.type << (c.solid ? ", solid" : "");
}

std::string Name(const ::testing::TestParamInfo<Level>& info) {
  return "rar" + std::string(info.param.format == 4 ? "15" : "20") + "_m" + std::to_string(info.param.type) +
         (info.param.solid ? "_solid" : "");
}

// What the rarfmt host sends for a change without -m and -d.
ChangeOptions Unchosen(const TempDir& dir) {
  ChangeOptions o;
  o.type = -1;
  o.dictionaryKb = 0;
  o.inputPath = dir / "in";
  return o;
}

uint8_t MethodOf(const std::string& archive, const std::string& name) {
  for (const auto& e : ReadEntries(archive))
    if (e.name == name) return e.method;
  return 0;
}

class LevelKeptTest : public ::testing::TestWithParam<Level> {};

TEST_P(LevelKeptTest, DeleteAndAddKeepTheLevel) {
  const Level l = GetParam();
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(150000, 1));
  WriteFileBytes(dir / "in/b.txt", TextBytes(80000, 2));
  const std::string archive = dir / "a.rar";
  writer_test::WriteOptions w;
  w.format = l.format;
  w.type = l.type;
  w.solid = l.solid;
  w.dictionaryKb = 256;
  w.inputPath = dir / "in";
  ASSERT_EQ(writer_test::WriteArchive(archive, {"a.txt", "b.txt"}, w), 0);
  const uint8_t method = MethodOf(archive, "a.txt");
  EXPECT_EQ(method, l.type == 0 ? 0x30 : 0x31 + l.type);
  const auto before = fs::file_size(archive);

  ASSERT_EQ(DeleteEntries(archive, {"b.txt"}, Unchosen(dir)), 0);
  fs::remove(dir / "in/b.txt");
  const auto afterDelete = fs::file_size(archive);
  EXPECT_LT(afterDelete, before);
  EXPECT_EQ(MethodOf(archive, "a.txt"), method);
  auto verdict = OracleVerify(archive, dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;

  WriteFileBytes(dir / "in/c.txt", std::vector<uint8_t>{'n', 'i', 'n', 'e', ' ', 'b', 'y', 't', 'e'});
  ASSERT_EQ(AddFiles(archive, {"c.txt"}, Unchosen(dir)), 0);
  EXPECT_EQ(MethodOf(archive, "a.txt"), method);
  // Nine bytes and their header, whatever the rebuild: the level is the same.
  EXPECT_LE(fs::file_size(archive), afterDelete + 80);
  verdict = OracleVerify(archive, dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelKeptTest,
                         ::testing::Values(Level{5, 0, 1}, Level{5, 1, 1}, Level{5, 2, 1}, Level{5, 3, 1},
                                           Level{5, 4, 1}, Level{4, 0, 1}, Level{4, 1, 1}, Level{4, 2, 1},
                                           Level{4, 3, 1}, Level{4, 4, 1}, Level{5, 3, 0}, Level{4, 3, 0}),
                         Name);

// A non-solid archive keeps its dictionary for new entries; a level the host
// names is taken for them.
TEST(LevelKeptTest, HostChoiceWinsAndTheDictionaryStays) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(90000, 1));
  WriteFileBytes(dir / "in/b.txt", TextBytes(90000, 2));
  WriteFileBytes(dir / "in/c.txt", TextBytes(90000, 3));
  const std::string archive = dir / "a.rar";
  writer_test::WriteOptions w;
  w.type = 3;
  w.dictionaryKb = 128;
  w.inputPath = dir / "in";
  ASSERT_EQ(writer_test::WriteArchive(archive, {"a.txt"}, w), 0);
  ASSERT_EQ(AddFiles(archive, {"b.txt"}, Unchosen(dir)), 0);
  ChangeOptions chosen = Unchosen(dir);
  chosen.type = 2;
  ASSERT_EQ(AddFiles(archive, {"c.txt"}, chosen), 0);
  const auto entries = ReadEntries(archive);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].method, 0x34);
  EXPECT_EQ(entries[1].flags & 0xE0, 0x20);  // 128 KB
  EXPECT_EQ(entries[2].method, 0x33);
  EXPECT_EQ(entries[2].flags & 0xE0, 0x20);
  auto verdict = OracleVerify(archive, dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

}  // namespace
