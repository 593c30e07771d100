/*
 * Checks where an entry's name lands under the output directory, and which volume number an
 * archive's name yields. Two tables drive parameterised tests, one through BuildExtractPath and
 * one through VolumeNumberOf. Separate tests cover an empty output path and a buffer that is too
 * short. BuildExtractPath is expected to answer 1 for a placed name, 0 when nothing of the name is
 * left to place, and -1 when the result does not fit.
 */
#include "reader/extract_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/context.h"
#include "reader/library_callback.h"

namespace {

struct PathCase {
  int32_t mode;
  const char* relativePath;
  const char* entryName;
  const char* expected;  // nullptr: no place inside the output directory
};
// Found by googletest through the argument's namespace, so it must stay beside PathCase; otherwise
// a failing case would be shown as raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << "mode " << c.mode << ", \"" << c.entryName << "\""; }

class ExtractPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExtractPathTest, StaysInsideOutputDirectory) {
  const PathCase& c = GetParam();
  ArchiveContext context{};
  strcpy(context.outputPath, "OUT\\");
  strcpy(context.relativePath, c.relativePath);
  context.decompression.pathsMode = c.mode;
  char destination[kDestinationSize];
  int placed = BuildExtractPath(HostExtractionTarget(context), c.entryName, destination, sizeof destination);
  if (c.expected == nullptr) {
    EXPECT_EQ(placed, 0) << c.entryName << " -> " << destination;
  } else {
    ASSERT_EQ(placed, 1) << c.entryName;
    EXPECT_STREQ(destination, c.expected);
  }
}

// Mode 0 keeps the last component, mode 1 takes relativePath off the front, mode 2 keeps the whole
// path. The prefix must match whole components, so "docs" is not taken off "docsx\a.txt". Dot
// components are dropped, not resolved: "a\..\..\b.txt" becomes "a\b.txt", and the ".." does not
// remove "a". Drive letters and leading separators go too, and '/' becomes '\'.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtractPathTest,
    ::testing::Values(
        // paths modes
        PathCase{0, "", "docs\\sub\\a.txt", "OUT\\a.txt"},
        PathCase{1, "docs", "docs\\sub\\a.txt", "OUT\\sub\\a.txt"},
        PathCase{1, "docs\\", "docs\\sub\\a.txt", "OUT\\sub\\a.txt"},
        PathCase{2, "docs", "docs\\sub\\a.txt", "OUT\\docs\\sub\\a.txt"},
        PathCase{1, "docs", "docsx\\a.txt", "OUT\\docsx\\a.txt"},
        PathCase{1, "docs", "Docs\\a.txt", "OUT\\Docs\\a.txt"},  // case-sensitive
        PathCase{1, "docs", "docs", nullptr},
        PathCase{1, "", "docs\\a.txt", "OUT\\docs\\a.txt"},
        PathCase{2, "", "dir/sub/b.txt", "OUT\\dir\\sub\\b.txt"},
        PathCase{2, "", "\\lead.txt", "OUT\\lead.txt"},
        // hostile names
        PathCase{2, "", "..\\..\\etc\\passwd", "OUT\\etc\\passwd"},
        PathCase{2, "", "../../etc/passwd", "OUT\\etc\\passwd"},
        PathCase{2, "", "a\\..\\..\\b.txt", "OUT\\a\\b.txt"},
        PathCase{2, "", "C:\\Windows\\evil.dll", "OUT\\Windows\\evil.dll"},
        PathCase{2, "", "c:evil.txt", "OUT\\evil.txt"},
        PathCase{2, "", "\\\\server\\share\\x.txt", "OUT\\server\\share\\x.txt"},
        PathCase{2, "", "/etc/cron.d/job", "OUT\\etc\\cron.d\\job"},
        PathCase{2, "", "C:..\\up.txt", "OUT\\up.txt"},
        PathCase{2, "", ".\\.\\here.txt", "OUT\\here.txt"},
        PathCase{2, "", "a\\...\\.. \\b", "OUT\\a\\b"},
        PathCase{2, "", "x\\\\\\y", "OUT\\x\\y"},
        PathCase{0, "", "..", nullptr},
        PathCase{0, "", "C:\\dir\\..\\", nullptr},
        PathCase{2, "", "\\..\\", nullptr},
        PathCase{1, "docs", "docs\\..\\..\\x", "OUT\\x"},
        PathCase{0, "", "..\\..\\x.txt", "OUT\\x.txt"},
        // control characters become '_'
        PathCase{2, "", "a\x1B[2Jb.txt", "OUT\\a_[2Jb.txt"},
        PathCase{2, "", "dir\r\\line\nbreak\x7F", "OUT\\dir_\\line_break_"},
        PathCase{0, "", "d\\\x01\x1F", "OUT\\__"}));

TEST(ExtractPath, EmptyOutputPathMeansCurrentDirectory) {
  ArchiveContext context{};
  context.outputPath[0] = '\0';
  context.decompression.pathsMode = 2;
  char destination[kDestinationSize];
  // The leading separator of the name is dropped, so the result has a single one after the dot.
  ASSERT_EQ(BuildExtractPath(HostExtractionTarget(context), "\\a.txt", destination, sizeof destination), 1);
  EXPECT_STREQ(destination, ".\\a.txt");
}

TEST(ExtractPath, TooLongForTheBufferIsRefused) {
  ArchiveContext context{};
  strcpy(context.outputPath, "OUT\\");
  context.decompression.pathsMode = 2;
  // "OUT\" and the name make 26 characters, 27 bytes with the terminator.
  char destination[16];
  // Filled with a visible byte so that the empty string expected below must have been written by
  // the call itself.
  memset(destination, 'x', sizeof destination);
  int placed = BuildExtractPath(HostExtractionTarget(context), "a_rather_long_name.txt", destination, sizeof destination);
  EXPECT_EQ(placed, -1);
  EXPECT_STREQ(destination, "");
}

struct VolumeCase {
  const char* name;
  int32_t number;
};
void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class VolumeNumberTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeNumberTest, FromTheName) {
  EXPECT_EQ(VolumeNumberOf(GetParam().name), GetParam().number) << GetParam().name;
}

// Digits after "part" are the number itself, while .rNN gives NN + 1, so r05 is volume 6. Later
// letters add a hundred each: s00 is expected as 102 and z01 as 803. The letter's case does not
// matter, and dots in directory names, as in "my.sets", are not taken for the extension.
INSTANTIATE_TEST_SUITE_P(
    Names, VolumeNumberTest,
    ::testing::Values(VolumeCase{"arc.part07.rar", 7}, VolumeCase{"arc.part1.rar", 1},
                      VolumeCase{"C:\\sets\\arc.part12.rar", 12}, VolumeCase{"arc.p1.rar", 0},
                      VolumeCase{"noext", 0}, VolumeCase{"arc.rar", 1}, VolumeCase{"arc.r00", 1},
                      VolumeCase{"arc.r05", 6}, VolumeCase{"arc.R99", 100}, VolumeCase{"arc.s00", 102},
                      VolumeCase{"arc.z01", 803}, VolumeCase{"arc.005", 6},
                      VolumeCase{"/tmp/my.sets/arc.r03", 4}, VolumeCase{"/tmp/my.sets/arc.part3.rar", 3}));

}  // namespace
