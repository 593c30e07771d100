// Names in the Unicode name field (entry flag 0x0200), built byte by byte:
// listed and extracted exactly, as the independent readers read them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fault_injection.h"
#include "testing/hand_archive.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using host_test::Rarfmt;

namespace fs = std::filesystem;
using hand_archive::StoredEntry;
using testing_support::RunCommand;
using testing_support::TempDir;

struct NameCase {
  const char* label;
  std::string stored;  // narrow name, and after a zero the packed wide name
  uint8_t hostOs;
  std::string expected;
};

// Each packed form once: H, then flags bytes of four 2-bit fields.
const NameCase kNames[] = {
    // H 0x4E; 01 low byte with H (U+4E2D), 10 two bytes (U+6587), 11 a run of 4 narrow bytes.
    {"CJK", std::string("__.txt\0\x4E\x6C\x2D\x87\x65\x02", 13), 2, "中文.txt"},
    // H 0x04; 11 with a correction: (L & 0x7F) + 2 = 3 characters, each narrow byte + 0xCF.
    {"corrected run", std::string("ABC\0\x04\xC0\x81\xCF", 8), 2, "АБВ"},
    // H 0; 10 10 00: a surrogate pair in two-byte fields, then '!' as a byte.
    {"emoji", std::string("_!\0\x00\xA0\x3D\xD8\x00\xDE\x21", 10), 2, "😀!"},
    // H 0; 11 00 11: a run of 3 narrow bytes, U+00E9 as a byte, a run of 4.
    {"accents", std::string("caf\x82.txt\0\x00\xCC\x01\xE9\x02", 14), 0, "café.txt"},
    // A Unix host's UTF-8 name: the flag without the zero.
    {"UTF-8", "日本\\mixed Ünï.TXT", 3, "日本/mixed Ünï.TXT"},
};

std::vector<StoredEntry> NameEntries() {
  std::vector<StoredEntry> entries;
  for (const NameCase& c : kNames) {
    StoredEntry e{c.stored, {'n', 'a', 'm', 'e'}};
    e.hostOs = c.hostOs;
    e.attributes = c.hostOs == 3 ? 0100644 : 0x20;
    e.flags = 0x0200;
    entries.push_back(e);
  }
  return entries;
}

TEST(UnicodeNames, HandBuiltFieldsAreListedAndExtractedExactly) {
  TempDir dir;
  const std::string archive = dir / "names.rar";
  testing_support::WriteFileBytes(archive, hand_archive::Build(NameEntries()));
  auto listed = RunCommand(Rarfmt("l " + Q(archive)));
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  auto extracted = RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(dir / "out")));
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  for (const NameCase& c : kNames) {
    EXPECT_NE(listed.output.find(c.expected), std::string::npos) << c.label << "\n" << listed.output;
    EXPECT_TRUE(fs::exists(dir / ("out/" + c.expected))) << c.label;
    testing_support::WriteFileText(dir / ("expected/" + c.expected), "name");
  }
  auto verdict = testing_support::OracleVerify(archive, dir / "expected");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// A Unix name that is not UTF-8 (an older Unix writer's Latin-1, or a Linux
// file's bytes) comes back byte for byte, as the file system held it, and
// is listed with those bytes escaped; two such names stay two files.
TEST(UnicodeNames, UnixNamesThatAreNotUtf8ComeBackByteForByte) {
  TempDir dir;
  StoredEntry latin1{"caf\xE9.txt", {'1'}};
  StoredEntry other{"caf\xE8.txt", {'2'}};
  for (StoredEntry* e : {&latin1, &other}) {
    e->hostOs = 3;
    e->attributes = 0100644;
  }
  testing_support::WriteFileBytes(dir / "old.rar", hand_archive::Build({latin1, other}));
  auto r = RunCommand(Rarfmt("x " + Q(dir / "old.rar") + " -o " + Q(dir / "out")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "out/caf\xE9.txt"), std::vector<uint8_t>{'1'});
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "out/caf\xE8.txt"), std::vector<uint8_t>{'2'});
  auto listed = RunCommand(Rarfmt("l " + Q(dir / "old.rar")));
  EXPECT_NE(listed.output.find("caf\\xE9.txt"), std::string::npos) << listed.output;

  // A Linux file whose name is not UTF-8, through a and x.
  testing_support::WriteFileBytes(dir / "in/bad\xFFname", {'3'});
  ASSERT_EQ(RunCommand(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(dir / "new.rar") + " .")).exitCode, 0);
  auto back = RunCommand(Rarfmt("x -q " + Q(dir / "new.rar") + " -o " + Q(dir / "back")));
  ASSERT_EQ(back.exitCode, 0) << back.output;
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "back/bad\xFFname"), std::vector<uint8_t>{'3'});
  EXPECT_EQ(testing_support::ListDirectory(dir / "back"), std::vector<std::string>{"bad\xFFname"});
}

// A name longer than the listing's record is cut there on a whole character.
TEST(UnicodeNames, ListedNamesAreCutOnWholeCharacters) {
  TempDir dir;
  std::string name = "a";
  for (int i = 0; i < 100; i++) name += "中";  // 301 bytes: 270 would end inside a character
  StoredEntry e{name, {'x'}};
  e.hostOs = 3;
  e.attributes = 0100644;
  e.flags = 0x0200;
  testing_support::WriteFileBytes(dir / "long.rar", hand_archive::Build({e}));
  auto listed = RunCommand(Rarfmt("l " + Q(dir / "long.rar")));
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  const size_t at = listed.output.find("a中");
  ASSERT_NE(at, std::string::npos) << listed.output;
  const size_t end = listed.output.find('\n', at);
  const std::string shown = listed.output.substr(at, end - at);
  EXPECT_EQ(shown.size() % 3, 1u) << shown;
  EXPECT_EQ(shown, name.substr(0, shown.size()));
  EXPECT_GE(shown.size(), 1u + 89u * 3);
}

// RAR 2.9 entries from another writer: Japanese names in the Unicode field.
TEST(UnicodeNames, NewerArchivesListTheirExactNames) {
  std::ifstream expected(testing_support::SharedDir() + "/fixtures/modern/EXPECTED.tsv");
  ASSERT_TRUE(expected.good());
  auto listed = RunCommand(Rarfmt("l " + Q(testing_support::SharedDir() + "/fixtures/modern/rar_unicode.rar")));
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  size_t names = 0;
  for (std::string line; std::getline(expected, line);) {
    std::istringstream fields(line);
    std::string archive, kind, path;
    std::getline(fields, archive, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, path, '\t');
    if (archive != "rar_unicode.rar" || (kind != "file" && kind != "dir")) continue;
    names++;
    EXPECT_NE(listed.output.find(path), std::string::npos) << path << "\n" << listed.output;
  }
  EXPECT_EQ(names, 6u);
}

}  // namespace
