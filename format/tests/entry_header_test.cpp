// Stored names and entry header layout.
#include "format/entry_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/crc32.h"
#include "interface/context.h"
#include "testing/test_support.h"

namespace {

struct NameCase {
  const char* name;
  const char* relativePath;
  int storePaths;
  const char* stored;  // "" when the name cannot be stored
};

class StoredNameTest : public ::testing::TestWithParam<NameCase> {
 protected:
  void TearDown() override {
    context.relativePath[0] = '\0';
    context.compression.storePaths = 0;
  }
};

TEST_P(StoredNameTest, MatchesTable) {
  const NameCase& c = GetParam();
  strcpy(context.relativePath, c.relativePath);
  context.compression.storePaths = c.storePaths;
  char out[kPathSize];
  size_t n = MakeStoredName(testing_support::Ansi(c.name).c_str(), out, sizeof out);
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
        // ANSI (UTF-8) becomes code page 437; what it cannot hold becomes _.
        NameCase{"caf\xC3\xA9.txt", "", 0, "caf\x82.txt"},
        NameCase{"\xE2\x82\xAC.txt", "", 0, "_.txt"},
        NameCase{"C:\\", "", 1, ""}));

TEST(StoredNameTest, RefusesNamesTooLongForTheArchive) {
  context.compression.storePaths = 1;
  std::string name(200, 'a');
  name += "\\" + std::string(100, 'b');
  char out[kPathSize];
  EXPECT_EQ(MakeStoredName(name.c_str(), out, sizeof out), 0u);
  context.compression.storePaths = 0;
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
