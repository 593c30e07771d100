// Stored names and entry header layout.
#include "format/entry_header.h"
#include "testing/test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "format/unicode_name.h"
#include "interface/context.h"
#include "testing/test_support.h"

namespace {

struct NameCase {
  const char* name;
  const char* relativePath;
  int storePaths;
  const char* stored;  // "" when the name cannot be stored
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << "\"" << c.name << "\" stored as \"" << c.stored << "\""; }

class StoredNameTest : public ::testing::TestWithParam<NameCase> {
 protected:
  ArchiveContext context = testing_support::FreshContext();
};

TEST_P(StoredNameTest, MatchesTable) {
  const NameCase& c = GetParam();
  const bool ascii = std::all_of(c.name, c.name + strlen(c.name), [](char ch) { return (ch & 0x80) == 0; });
  if (!ascii && NativeEntryForm() != EntryForm::unixUtf8)
    GTEST_SKIP() << "the names of Unix entries; Windows entries have their own test";
  strcpy(context.relativePath, c.relativePath);
  context.compression.storePaths = c.storePaths;
  char out[kPathSize];
  size_t n = MakeStoredName(context, c.name, out, sizeof out);
  EXPECT_EQ(std::string(out), c.stored) << c.name;
  EXPECT_EQ(n, strlen(c.stored));
}

INSTANTIATE_TEST_SUITE_P(
    Names, StoredNameTest,
    ::testing::Values(
        NameCase{"\\\\server\\share\\docs\\a.txt", "", 1, "docs\\a.txt"},
        NameCase{"C:\\docs\\a.txt", "", 1, "docs\\a.txt"},
        NameCase{"..\\a.txt", "", 1, "a.txt"},
        NameCase{"\\a.txt", "", 1, "a.txt"},
        NameCase{"docs\\a.txt", "base", 1, "base\\docs\\a.txt"},
        NameCase{"docs\\a.txt", "base", 0, "a.txt"},
        NameCase{"docs\\a.txt", "", 0, "a.txt"},
        NameCase{"readme.", "", 0, "readme"},
        NameCase{"dir\\archive.tar.gz", "", 0, "archive.tar.gz"},
        // Parent references anywhere never reach the archive.
        NameCase{"..\\..\\x.txt", "", 1, "x.txt"},
        NameCase{"a\\..\\..\\b.txt", "", 1, "a\\b.txt"},
        NameCase{"a\\.\\b.txt", "..\\up", 1, "up\\a\\b.txt"},
        // A name that only begins with two dots is no parent reference.
        NameCase{"..foo.txt", "", 1, "..foo.txt"},
        NameCase{"..\\..foo\\a..b", "", 1, "..foo\\a..b"},
        NameCase{"\\\\server", "", 1, "server"},
        NameCase{"\\\\server\\share", "", 1, ""},
        // Unix entries keep the UTF-8 bytes: nothing is narrowed.
        NameCase{"caf\xC3\xA9\\r\xC3\xA9sum\xC3\xA9.txt", "", 1, "caf\xC3\xA9\\r\xC3\xA9sum\xC3\xA9.txt"},
        NameCase{"\xE4\xB8\xAD\xE6\x96\x87.txt", "", 0, "\xE4\xB8\xAD\xE6\x96\x87.txt"},
        NameCase{"\xF0\x9F\x98\x80.txt", "", 0, "\xF0\x9F\x98\x80.txt"},
        NameCase{"C:\\", "", 1, ""}));

TEST(StoredNameTest, RefusesNamesTooLongForTheArchive) {
  ArchiveContext context = testing_support::FreshContext();
  context.compression.storePaths = 1;
  std::string name(200, 'a');
  name += "\\" + std::string(100, 'b');
  char out[kPathSize];
  EXPECT_EQ(MakeStoredName(context, name.c_str(), out, sizeof out), 0u);
}

// Windows entries: OEM names, and the Unicode field after a zero for every
// name beyond ASCII (readers take OEM bytes in code pages of their own).
TEST(StoredNameTest, WindowsEntriesGetOemNamesAndTheUnicodeFieldWhenNeeded) {
  struct Case {
    const char* name;
    std::string stored;
    bool field;
  };
  const Case cases[] = {
      {"a.txt", "a.txt", false},
      // H = 0; flags 11 00 11 00: a run of "caf", é as a low byte, a run of ".txt".
      {"caf\xC3\xA9.txt", std::string("caf\x82.txt\0\0\xCC\x01\xE9\x02", 14), true},
      // H = 0x20; flags 01 11: the euro sign as a low byte with H, then a
      // run of the four narrow bytes ".txt" (L = 2).
      {"\xE2\x82\xAC.txt", std::string("_.txt\0\x20\x70\xAC\x02", 10), true},
      // Two CJK characters of different high bytes: H = 0x4E (from U+4E2D),
      // then U+6587 in two bytes, then the run; flags 01 10 11.
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", std::string("__.txt\0\x4E\x6C\x2D\x87\x65\x02", 13), true},
  };
  ArchiveContext context = testing_support::FreshContext();
  for (const Case& c : cases) {
    // Names reach the writer in UTF-8 on every system.
    const std::string name = c.name;
    char out[kPathSize * 6];
    bool field = true;
    size_t n = MakeStoredName(context, name.c_str(), EntryForm::windowsOem, out, sizeof out, &field);
    EXPECT_EQ(std::string(out, n), c.stored) << c.name;
    EXPECT_EQ(field, c.field) << c.name;
  }
}

// What the writer packs, the header reader unpacks to the same name; a
// flagged name without a zero is UTF-8 as it stands.
TEST(StoredNameTest, UnicodeFieldsReadBackAsTheName) {
  ArchiveContext context = testing_support::FreshContext();
  context.compression.storePaths = 1;
  for (const char* name : {"\xE2\x82\xAC.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt", "caf\xC3\xA9 \xF0\x9F\x98\x80 mIxEd.TXT",
                           "\xD0\x90\xD0\x91\xD0\x92\\\xCE\xB1\xCE\xB2"}) {
    char out[kPathSize * 6];
    bool field = false;
    size_t n = MakeStoredName(context, name, EntryForm::windowsOem, out, sizeof out, &field);
    ASSERT_TRUE(field) << name;
    char back[kPathSize * 3];
    ASSERT_TRUE(UnicodeFlaggedNameToAnsi(out, n, back, sizeof back)) << name;
    EXPECT_EQ(std::string(back), name);
  }
  char back[64];
  EXPECT_TRUE(UnicodeFlaggedNameToAnsi("\xE6\x97\xA5.txt", 7, back, sizeof back));
  // A UTF-8 name without the field: UTF-8 inside on every system.
  EXPECT_EQ(std::string(back), "\xE6\x97\xA5.txt");
  EXPECT_FALSE(UnicodeFlaggedNameToAnsi("caf\x82.txt", 8, back, sizeof back));  // not UTF-8: an OEM name
}

TEST(EntryHeaderTest, LayoutAndChecksum) {
  EntryHeader h{};
  h.headFlags = 0x0094;
  h.packSize = 0x11223344;
  h.unpSize = 0x55667788;
  h.hostOs = 2;
  h.fileCrc = 0xCAFEBABE;
  h.fileTime = 0x5A215C21;
  h.method = 0x33;
  h.attributes = 0x20;
  uint8_t bytes[kEntryFixedSize];
  EncodeEntryHeader(h, "a.txt", 5, 20, bytes);
  const uint8_t expectedTail[30] = {0x74, 0x94, 0x80, 37,   0,    0x44, 0x33, 0x22, 0x11, 0x88,
                                    0x77, 0x66, 0x55, 2,    0xBE, 0xBA, 0xFE, 0xCA, 0x21, 0x5C,
                                    0x21, 0x5A, 20,   0x33, 5,    0,    0x20, 0,    0,    0};
  EXPECT_EQ(memcmp(bytes + 2, expectedTail, sizeof expectedTail), 0);
  uint8_t whole[kEntryFixedSize + 5];
  memcpy(whole, bytes, kEntryFixedSize);
  memcpy(whole + kEntryFixedSize, "a.txt", 5);
  uint16_t crc = HeaderCrc(whole + 2, sizeof whole - 2);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, crc);
}

}  // namespace
