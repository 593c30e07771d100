/*
 * Exercises the platform layer's calls for paths, code pages, attributes, times, files,
 * directories, shared libraries and table memory on a POSIX system. Tests that make files do so in
 * a TempDir of their own: test_support and the system calls take the slash path, while the layer
 * gets the same path turned by HostPath into backslash form. Results are checked against fixed
 * bytes and numbers, or against a second route to the same answer, such as mktime or QueryEntry.
 * The return conventions differ between calls: FileClose and FileDelete give 1 on success, while
 * RenameFile, MakeDirectory and the attribute calls give 0. The time zone is state of the whole
 * process, so the test that changes it puts it back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <cstring>
#include <ctime>
#include <string>

#include "platform/file_io.h"
#include "platform/platform.h"
#include "testing/test_support.h"

using testing_support::HostPath;
using testing_support::TempDir;

namespace {

TEST(Paths, BackslashesBecomeSlashesAndBack) {
  char out[64];
  ASSERT_TRUE(ToSystemPath("\\tmp\\a\\b.txt", out, sizeof out));
  EXPECT_STREQ(out, "/tmp/a/b.txt");
  ASSERT_TRUE(ToHostPath("/tmp/a/b.txt", out, sizeof out));
  EXPECT_STREQ(out, "\\tmp\\a\\b.txt");
  // The path has 12 characters and needs 13 bytes with its terminator, so 12 is the largest size
  // that must still be refused.
  EXPECT_FALSE(ToSystemPath("\\tmp\\a\\b.txt", out, 12));  // does not fit with its terminator
}

// The file is made through its backslash name and read back through its slash name, which shows
// that both lead to the same place on disk.
TEST(Paths, FilePrimitivesTakeHostNames) {
  TempDir dir;
  std::string name = HostPath(dir / "data.bin");
  FileHandle h = FileOpen(name.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(FileWrite("abc", 3, h), 3);
  EXPECT_EQ(FileClose(h), 1);
  EXPECT_EQ(IsExistingFile(name.c_str()), 1);
  EXPECT_EQ(IsExistingFile(HostPath(dir.path()).c_str()), 0);  // a directory
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "data.bin").size(), 3u);
}

// The ansi side is UTF-8, with one to three bytes for a character here; the oem side has one byte
// for each. Both directions run on every row, so a row may hold only characters that exist on both
// sides.
TEST(CodePage, NonAsciiNamesBothWays) {
  struct Case {
    const char* ansi;
    const char* oem;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9.txt", "caf\x82.txt"},               // é
      {"\xC3\x84rger \xC3\x9F", "\x8E" "rger \xE1"},    // Ä ß
      {"\xC2\xBD \xE2\x96\x91", "\xAB \xB0"},            // ½ and a shade block
      {"\xCE\xA3\xCF\x80", "\xE4\xE3"},                  // Σ π
  };
  for (const Case& c : cases) {
    char oem[64];
    char ansi[64];
    AnsiToOem(c.ansi, oem, sizeof oem);
    EXPECT_STREQ(oem, c.oem) << c.ansi;
    OemToAnsi(c.oem, ansi, sizeof ansi);
    EXPECT_STREQ(ansi, c.ansi) << c.ansi;
  }
}

TEST(CodePage, UnmappableAndMalformedBecomeUnderscore) {
  char oem[64];
  // Six bytes go in and two underscores come out: the replacement counts characters, not bytes.
  AnsiToOem("\xE6\x97\xA5\xE6\x9C\xAC.txt", oem, sizeof oem);  // two CJK characters
  EXPECT_STREQ(oem, "__.txt");
  // The literal is split after FF because b is a hexadecimal digit and would otherwise be read as
  // part of the escape. FF cannot begin a UTF-8 sequence, and the final C3 lacks its second byte;
  // each costs one underscore, while the b between them survives.
  AnsiToOem("a\xFF" "b\xC3", oem, sizeof oem);  // stray byte, cut-off sequence
  EXPECT_STREQ(oem, "a_b_");
}

TEST(CodePage, OutputIsCutAtACharacterBoundary) {
  char ansi[4];
  // Four bytes leave three for text beside the terminator, which one a and one whole é fill
  // exactly. The second é is dropped rather than begun.
  OemToAnsi("a\x82\x82", ansi, sizeof ansi);  // "aé" needs 3 bytes, "aéé" 5
  EXPECT_STREQ(ansi, "a\xC3\xA9");
}

// The text is changed in place, so each capital here has to take as many bytes as its small
// letter. That holds even where the lead byte changes: ÿ (C3 BF) becomes Ÿ (C5 B8), and the final
// sigma (CF 82) becomes the ordinary capital (CE A3).
TEST(CodePage, UpperCasing) {
  char text[] = "abc xyz \xC3\xA9\xC3\xBF \xD0\xB6 \xCF\x82 123";
  AnsiUpper(text);
  EXPECT_STREQ(text, "ABC XYZ \xC3\x89\xC5\xB8 \xD0\x96 \xCE\xA3 123");
}

TEST(Attributes, RoundTrip) {
  TempDir dir;
  testing_support::WriteFileText(dir / "f.txt", "x");
  std::string name = HostPath(dir / "f.txt");
  uint32_t attributes = 0;
  ASSERT_EQ(QueryAttributes(name.c_str(), &attributes), 0);
  EXPECT_EQ(attributes, kAttrArchive);
  // Both bits are asked for, but a read-only file reads back as kAttrReadOnly alone. Asking for
  // kAttrArchive without the read-only bit makes the file writable again, and it then reads as it
  // did when new.
  ASSERT_EQ(ChangeAttributes(name.c_str(), kAttrReadOnly | kAttrArchive), 0);
  ASSERT_EQ(QueryAttributes(name.c_str(), &attributes), 0);
  EXPECT_EQ(attributes, kAttrReadOnly);
  ASSERT_EQ(ChangeAttributes(name.c_str(), kAttrArchive), 0);
  ASSERT_EQ(QueryAttributes(name.c_str(), &attributes), 0);
  EXPECT_EQ(attributes, kAttrArchive);
  ASSERT_EQ(QueryAttributes(HostPath(dir.path()).c_str(), &attributes), 0);
  EXPECT_EQ(attributes, kAttrDirectory);
  EXPECT_NE(QueryAttributes(HostPath(dir / "missing").c_str(), &attributes), 0);
}

TEST(Times, DosTimeBefore1980IsFirstFebruary1980) {
  TempDir dir;
  testing_support::WriteFileText(dir / "old.txt", "x");
  std::string name = HostPath(dir / "old.txt");
  // Day 200 after 1 January 1970 lies about nine and a half years before the first date a DOS
  // stamp can hold.
  ASSERT_EQ(SetFileWriteTime(name.c_str(), 86400 * 200), 0);  // 1970
  FileHandle h = FileOpen(name.c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  // Starts from values that differ from both expected ones, so a call that left the fields alone
  // would fail the test.
  DosDateTime dos{1, 1};
  EXPECT_EQ(QueryFileDosTime(h, &dos), 0);
  FileClose(h);
  // 0x0041 is 65, or (0 << 9) | (2 << 5) | 1: year 0 after 1980, month 2, day 1.
  EXPECT_EQ(dos.date, 0x0041);
  EXPECT_EQ(dos.time, 0);
}

TEST(Times, DosTimeIsLocalTime) {
  TempDir dir;
  testing_support::WriteFileText(dir / "t.txt", "x");
  std::string name = HostPath(dir / "t.txt");
  // 2001-02-03 04:05:06 local time.
  struct tm local {};
  // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 mean February 2001. The -1 in
  // tm_isdst leaves it to mktime to find out whether summer time applies.
  local.tm_year = 101;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 4;
  local.tm_min = 5;
  local.tm_sec = 6;
  local.tm_isdst = -1;
  int64_t seconds = static_cast<int64_t>(mktime(&local));
  ASSERT_EQ(SetFileWriteTime(name.c_str(), seconds), 0);
  FileHandle h = FileOpen(name.c_str(), "rb");
  DosDateTime dos{};
  EXPECT_EQ(QueryFileDosTime(h, &dos), 0);
  FileClose(h);
  // The DOS date counts years from 1980 and months from 1: 2001 gives 21 and February gives 2.
  EXPECT_EQ(dos.date, (21 << 9) | (2 << 5) | 3);
  // DOS time keeps seconds in steps of two, so 6 is stored as 3. An even second was needed for the
  // exact round trips below; an odd one would come back one less.
  EXPECT_EQ(dos.time, (4 << 11) | (5 << 5) | 3);
  EXPECT_EQ(DosToUnixTime(dos), seconds);
  uint32_t fileTime[2];
  DosToFileTime(dos, fileTime);
  EXPECT_EQ(FileTimeToUnixTime(fileTime), seconds);
}

TEST(Times, FileTimeConversion) {
  uint32_t fileTime[2];
  UnixTimeToFileTime(0, fileTime);
  // The high half is in element 1 and the low half in element 0; the cast comes before the shift
  // because shifting a 32-bit value by 32 is undefined.
  uint64_t ticks = static_cast<uint64_t>(fileTime[1]) << 32 | fileTime[0];
  EXPECT_EQ(ticks, 116444736000000000ull);  // 1970-01-01 in 100 ns ticks since 1601
  UnixTimeToFileTime(1234567890, fileTime);
  EXPECT_EQ(FileTimeToUnixTime(fileTime), 1234567890);
}

TEST(Files, ReadAtAPositionLeavesSequentialReadsAlone) {
  TempDir dir;
  testing_support::WriteFileText(dir / "data", "abcdef");
  FileHandle h = FileOpen(HostPath(dir / "data").c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  char out[8] = {};
  EXPECT_EQ(FileRead(out, 2, h), 2);
  EXPECT_EQ(std::string(out, 2), "ab");
  // The arguments are buffer, count, position and handle. In "abcdef", 3 bytes from position 1 are
  // "bcd", 8 from position 4 give only the 2 that remain, position 6 is the end and gives 0, and a
  // negative position gives -1.
  EXPECT_EQ(FileReadAt(out, 3, 1, h), 3);
  EXPECT_EQ(std::string(out, 3), "bcd");
  EXPECT_EQ(FileReadAt(out, 8, 4, h), 2) << "up to the end";
  EXPECT_EQ(FileReadAt(out, 4, 6, h), 0) << "at the end";
  EXPECT_EQ(FileReadAt(out, 4, -1, h), -1);
  FileClose(h);
}

// One look at a name: a regular file comes back open and described as
// QueryEntry and QueryFileDosTime describe it; a directory, a link that is
// not followed, a FIFO (never waited on) come back described and closed.
TEST(Entries, OneLookOpensRegularFilesOnly) {
  TempDir dir;
  testing_support::WriteFileText(dir / "f", "hello");
  ASSERT_EQ(SetFileWriteTime(HostPath(dir / "f").c_str(), 1000000000), 0);
  ASSERT_EQ(MakeDirectory(HostPath(dir / "d").c_str()), 0);
  // The relative target is resolved from the link's own directory, so l leads to the f beside it.
  ASSERT_EQ(symlink("f", (dir / "l").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((dir / "p").c_str(), 0644), 0);
  // Rows with opened false and error 0 are names that were described but not kept open. The same
  // link can give different answers: dangling is described when not followed, and is ENOENT when
  // followed.
  struct Case {
    const char* name;
    bool follow;
    bool opened;
    int error;
  };
  const Case cases[] = {
      {"f", false, true, 0},        {"d", false, false, 0},       {"l", false, false, 0},
      {"l", true, true, 0},         {"dangling", false, false, 0}, {"dangling", true, false, ENOENT},
      {"p", false, false, 0},       {"missing", false, false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow ? " followed" : ""));
    const std::string name = HostPath(dir / c.name);
    EntryStat entry{};
    InputFileFacts facts{};
    // Set to -1 so that the expected 0 shows that the call itself wrote the result.
    int error = -1;
    const intptr_t h = OpenEntry(name.c_str(), c.follow, &entry, &facts, &error);
    EXPECT_EQ(h != kInvalidHandle, c.opened);
    EXPECT_EQ(error, c.error);
    if (c.error != 0) continue;
    EntryStat expected{};
    ASSERT_EQ(QueryEntry(name.c_str(), c.follow, &expected), 0);
    EXPECT_EQ(entry.attributes, expected.attributes);
    EXPECT_EQ(entry.writeTime, expected.writeTime);
    EXPECT_EQ(entry.size, expected.size);
    EXPECT_EQ(entry.directory, expected.directory);
    EXPECT_EQ(entry.link, expected.link);
    // Only f and the followed l get past this point, and both lead to the 5 bytes of "hello".
    if (h == kInvalidHandle) continue;
    DosDateTime dos{};
    EXPECT_EQ(QueryFileDosTime(h, &dos), 0);
    EXPECT_EQ(facts.size, 5);
    EXPECT_EQ(facts.writeTime.date, dos.date);
    EXPECT_EQ(facts.writeTime.time, dos.time);
    // Eight bytes are asked for and five arrive; the zeros left behind them end the string for the
    // comparison below.
    char text[8] = {};
    EXPECT_EQ(FileRead(text, 8, h), 5);
    EXPECT_STREQ(text, "hello");
    FileClose(h);
    InputFileFacts again{};
    // No follow argument here: the row for the followed l shows that OpenInputFile goes through a
    // link to a regular file.
    const intptr_t input = OpenInputFile(name.c_str(), &again);
    ASSERT_NE(input, kInvalidHandle);
    EXPECT_EQ(again.size, 5);
    EXPECT_EQ(again.writeTime.date, dos.date);
    FileClose(input);
  }
  InputFileFacts facts{};
  EXPECT_EQ(OpenInputFile(HostPath(dir / "p").c_str(), &facts), kInvalidHandle) << "a FIFO is no input file";
  EXPECT_EQ(OpenInputFile(HostPath(dir / "d").c_str(), &facts), kInvalidHandle) << "nor is a directory";
}

TEST(Directories, MakeFindRenameRemove) {
  TempDir dir;
  std::string sub = HostPath(dir / "sub");
  ASSERT_EQ(MakeDirectory(sub.c_str()), 0);
  EXPECT_NE(MakeDirectory(sub.c_str()), 0);
  EXPECT_EQ(IsExistingDirectory(sub.c_str()), 1);
  testing_support::WriteFileText(dir / "sub/a.txt", "12345");
  testing_support::WriteFileText(dir / "sub/b.dat", "1");
  ASSERT_EQ(RenameFile((sub + "\\b.dat").c_str(), (sub + "\\c.DAT").c_str()), 0);

  FileDescription found;
  FindState* search = DirFindFirst((sub + "\\*.txt").c_str(), &found);
  ASSERT_NE(search, nullptr);
  EXPECT_STREQ(found.name, "a.txt");
  EXPECT_EQ(found.sizeLow, 5u);
  EXPECT_EQ(found.attributes, kAttrArchive);
  EXPECT_FALSE(DirFindNext(search, &found));
  DirFindClose(search);

  int count = 0;
  search = DirFindFirst((sub + "\\*.*").c_str(), &found);
  // DirFindFirst has already filled found with the first entry, so the loop counts before it asks
  // for the next. The total of 2 shows that the entries for the directory itself and its parent
  // are not reported.
  for (bool more = search != nullptr; more; more = DirFindNext(search, &found)) count++;
  DirFindClose(search);
  EXPECT_EQ(count, 2);
  search = DirFindFirst((sub + "\\*.dat").c_str(), &found);  // case folded
  ASSERT_NE(search, nullptr);
  // Case is ignored in matching, but the name comes back as it is spelled on disk.
  EXPECT_STREQ(found.name, "c.DAT");
  DirFindClose(search);
  EXPECT_EQ(DirFindFirst((sub + "\\*.zip").c_str(), &found), nullptr);

  EXPECT_NE(RemoveEmptyDirectory(sub.c_str()), 0);  // not empty
  ASSERT_EQ(FileDelete((sub + "\\a.txt").c_str()), 1);
  ASSERT_EQ(FileDelete((sub + "\\c.DAT").c_str()), 1);
  EXPECT_EQ(RemoveEmptyDirectory(sub.c_str()), 0);
  EXPECT_EQ(IsExistingDirectory(sub.c_str()), 0);
}

TEST(Directories, TemporaryDirectoryEndsInBackslash) {
  char temp[261];
  ASSERT_TRUE(GetTempDirectory(temp, sizeof temp));
  size_t n = strlen(temp);
  // With more than one character, the first and last checks below look at two different
  // backslashes; a bare root would not pass.
  ASSERT_GT(n, 1u);
  EXPECT_EQ(temp[0], '\\');
  EXPECT_EQ(temp[n - 1], '\\');
  EXPECT_EQ(IsExistingDirectory(temp), 1);
}

TEST(Modules, OwnDirectoryIsTheProgramsDirectory) {
  char dir[4096];
  ASSERT_TRUE(GetOwnModuleDirectory(dir, sizeof dir));
  char system[4096];
  ASSERT_TRUE(ToSystemPath(dir, system, sizeof system));
  char expected[4096];
  // realpath resolves links and leaves no slash at the end, so one is added before comparing with
  // the layer's answer, which ends in a separator.
  ASSERT_NE(realpath(testing_support::BinDir().c_str(), expected), nullptr);
  EXPECT_EQ(std::string(system), std::string(expected) + "/");
}

TEST(Modules, LoadByNameAndBind) {
  char dir[4096];
  ASSERT_TRUE(GetOwnModuleDirectory(dir, sizeof dir));
  // The directory already ends in a separator, so the module's file name is appended directly.
  std::string name = std::string(dir) + "testmodule.so";
  void* library = LoadSharedLibrary(name.c_str());
  ASSERT_NE(library, nullptr) << name;
  auto answer = reinterpret_cast<int (*)()>(BindFunction(library, "TestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  // Must be called before FreeSharedLibrary, because the function's code may be unmapped with its
  // library.
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(BindFunction(library, "NoSuchFunction"), nullptr);
  FreeSharedLibrary(library);
  EXPECT_EQ(LoadSharedLibrary((std::string(dir) + "missing.so").c_str()), nullptr);
}

TEST(Modules, PlatformLibraryNames) {
  char out[64];
  // A bare name gains the system's prefix and ending, while one that already carries an ending is
  // left as it is.
  PlatformLibraryName("unrar", out, sizeof out);
  EXPECT_STREQ(out, "libunrar.so");
  PlatformLibraryName("JtLib40.kvq", out, sizeof out);
  EXPECT_STREQ(out, "JtLib40.kvq");
}

}  // namespace

// Table memory comes zeroed even where the allocator hands back memory that
// was just given back dirty.
TEST(TableMemory, ComesZeroedAfterDirtyMemoryWentBack) {
  const size_t sizes[] = {100, (size_t{2} << 20) + 600, (size_t{4} << 20) + 1200};
  for (size_t bytes : sizes) {
    for (bool huge : {false, true}) {
      // Later rounds can meet the block that the previous round filled with A5 and released.
      for (int round = 0; round < 4; round++) {
        // Dirty blocks of about the size asked, given back first: a later
        // block may well be made of them.
        for (size_t dirty : {bytes, bytes + (size_t{2} << 20), 2 * bytes + (size_t{4} << 20)}) {
          // For a request of 2 MiB + 600 bytes the dirty blocks are 2 MiB + 600, 4 MiB + 600 and 8
          // MiB + 1200, so both exact and larger leftovers are on offer.
          void* q = std::malloc(dirty);
          ASSERT_NE(q, nullptr);
          std::memset(q, 0xA5, dirty);
          std::free(q);
        }
        auto* p = static_cast<unsigned char*>(AllocateTableMemory(bytes, huge));
        ASSERT_NE(p, nullptr) << bytes;
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; i++) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u) << bytes << (huge ? " huge" : " small") << " round " << round;
        std::memset(p, 0xA5, bytes);
        ReleaseTableMemory(p);
      }
    }
  }
}

// The conversion reads the zone once; it must still give what mktime() gives,
// across the year and around the changes of offset, in zones on both sides.
TEST(Times, DosToUnixTimeAgreesWithMktimeInEveryZone) {
  const char* const saved = getenv("TZ");
  // Copied at once, because setenv may invalidate the string that getenv returned. Afterwards
  // saved is used only to tell an unset variable from a set one.
  const std::string before = saved ? saved : "";
  // Each entry packs years since 1980, month and day: 44 is 2024, whose 10 March and 3 November
  // are New York's changes and 31 March is Berlin's. The ends of the range, 1980 and 2107, are
  // here as well. 31 February 2000 does not exist; mktime carries it over to 2 March, and the
  // conversion has to agree.
  const uint16_t dates[] = {(47 << 9) | (3 << 5) | 29,  (47 << 9) | (10 << 5) | 25, (44 << 9) | (3 << 5) | 10,
                            (44 << 9) | (11 << 5) | 3,  (0 << 9) | (1 << 5) | 1,    (127 << 9) | (12 << 5) | 31,
                            (20 << 9) | (2 << 5) | 29,  (20 << 9) | (2 << 5) | 31,  (30 << 9) | (7 << 5) | 15,  (47 << 9) | (3 << 5) | 28, (44 << 9) | (3 << 5) | 31};
  // Half past two falls in the hour that Berlin and New York skip in spring, and 01:59:58 in the
  // hour New York repeats in autumn. The neighbours lie just outside those spots.
  const uint16_t times[] = {0, (1 << 11) | (59 << 5) | 29, (2 << 11) | (30 << 5), (3 << 11) | (1 << 5) | 1,
                            (12 << 11), (23 << 11) | (59 << 5) | 29};
  for (const char* zone : {"UTC0", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"}) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value before mktime is asked.
    tzset();
    for (const uint16_t date : dates) {
      for (const uint16_t time : times) {
        struct tm local {};
        // DOS years start at 1980 and tm_year at 1900, hence the 80; months go from 1-based to
        // 0-based on the next line.
        local.tm_year = (date >> 9) + 80;
        local.tm_mon = ((date >> 5) & 15) - 1;
        local.tm_mday = date & 31;
        local.tm_hour = time >> 11;
        local.tm_min = (time >> 5) & 63;
        local.tm_sec = (time & 31) * 2;
        local.tm_isdst = -1;
        const int64_t expected = static_cast<int64_t>(mktime(&local));
        // A 32-bit time_t ends in 2038: mktime cannot say what the dates after it are.
        if (expected == -1 && sizeof(time_t) < 8) continue;
        EXPECT_EQ(DosToUnixTime(DosDateTime{date, time}), expected) << zone << " " << date << " " << time;
      }
    }
  }
  // An unset TZ and an empty one mean different things, so the variable is removed again if it was
  // not there before. The last tzset makes the restored zone count for whatever runs next in this
  // process.
  if (saved) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}
