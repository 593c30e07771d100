// The Win32 layer: names, code pages, attributes, times, directories, modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/file_io.h"
#include "platform/platform.h"
#include "testing/test_support.h"

using testing_support::Ansi;
using testing_support::HostPath;
using testing_support::TempDir;

namespace {

// Drives the Win32 layer through its public functions, mostly on real files in a temporary
// directory that each such test makes for itself. Names are passed in the host's backslash form,
// while the test helpers create and read the same files through the directory object. Many checks
// work in pairs, a change through one function and a look through another, so a failure may lie in
// either. The module test also needs testmodule.dll beside the running module.
TEST(Win32Paths, SlashesBecomeBackslashes) {
  char out[64];
  ASSERT_TRUE(ToSystemPath("C:/dir/a.txt", out, sizeof out));
  EXPECT_STREQ(out, "C:\\dir\\a.txt");
  ASSERT_TRUE(ToHostPath("C:/dir\\a.txt", out, sizeof out));
  EXPECT_STREQ(out, "C:\\dir\\a.txt");
  // The name has 14 characters and needs 15 bytes with its terminator, so 8 are refused rather
  // than filled with a cut name.
  EXPECT_FALSE(ToSystemPath("C:\\a-long-name", out, 8));
}

TEST(Win32CodePage, AnsiAndOemBothWays) {
  char oem[32];
  AnsiToOem(Ansi("caf\xC3\xA9 gr\xC3\xBC\xC3\x9F").c_str(), oem, sizeof oem);
  // The accented letters have other byte values in the OEM code page, é being 0x82 there, while
  // plain ASCII stays the same.
  EXPECT_STREQ(oem, "caf\x82 gr\x81\xE1");
  char ansi[32];
  OemToAnsi(oem, ansi, sizeof ansi);
  EXPECT_EQ(std::string(ansi), Ansi("caf\xC3\xA9 gr\xC3\xBC\xC3\x9F"));
  // The euro sign is in the ANSI code page, not in the OEM one: no best-fit guess.
  AnsiToOem(Ansi("\xE2\x82\xAC.txt").c_str(), oem, sizeof oem);
  EXPECT_STREQ(oem, "_.txt");
  AnsiToOem("abcdef", oem, 4);
  // Unlike a path, text that is too long is cut: size 4 leaves three characters and the
  // terminator.
  EXPECT_STREQ(oem, "abc");
}

TEST(Win32CodePage, UpperCasing) {
  std::string text = Ansi("caf\xC3\xA9.txt");
  AnsiUpper(text.data());
  EXPECT_EQ(text, Ansi("CAF\xC3\x89.TXT"));
}

TEST(Win32Files, PrimitivesAndAttributes) {
  TempDir dir;
  const std::string name = HostPath(dir / "f.bin");
  FileHandle h = FileOpen(name.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(FileWrite("abcdef", 6, h), 6);
  EXPECT_EQ(FileSeek(h, 2, 0), 2);
  // Truncation cuts at the current position, so the seek to 2 just before it turns six bytes into
  // two.
  EXPECT_EQ(FileTruncate(h), 1);
  EXPECT_EQ(FileSize(h), 2);
  EXPECT_EQ(FileClose(h), 1);
  EXPECT_EQ(IsExistingFile(name.c_str()), 1);
  // Mode "r" opens existing files and creates none, so a missing name gives the invalid handle.
  EXPECT_EQ(FileOpen(HostPath(dir / "missing").c_str(), "rb"), kInvalidHandle);

  uint32_t attributes = 0;
  ASSERT_EQ(ChangeAttributes(name.c_str(), kAttrReadOnly), 0);
  ASSERT_EQ(QueryAttributes(name.c_str(), &attributes), 0);
  EXPECT_EQ(attributes & kAttrReadOnly, kAttrReadOnly);
  // The bit has to go before the deletion below, because Windows refuses to delete a read-only
  // file.
  ASSERT_EQ(ChangeAttributes(name.c_str(), 0), 0);
  ASSERT_EQ(QueryAttributes(name.c_str(), &attributes), 0);
  EXPECT_EQ(attributes & kAttrReadOnly, 0u);
  EXPECT_EQ(FileDelete(name.c_str()), 1);
  EXPECT_EQ(IsExistingFile(name.c_str()), 0);
}

TEST(Win32Times, DosTimesAreLocalAndRoundTrip) {
  TempDir dir;
  const std::string name = HostPath(dir / "t");
  testing_support::WriteFileText(dir / "t", "x");
  const int64_t when = 1700000000;  // 14 November 2023
  // DOS times count in steps of two seconds. The chosen time is even, so it can come back exactly;
  // an odd one would lose a second.
  ASSERT_EQ(SetFileWriteTime(name.c_str(), when), 0);
  FileHandle h = FileOpen(name.c_str(), "rb");
  DosDateTime dos{};
  ASSERT_EQ(QueryFileDosTime(h, &dos), 0);
  FileClose(h);
  DosDateTime expected{};
  ASSERT_TRUE(UnixTimeToDos(when, &expected));
  EXPECT_EQ(dos.date, expected.date);
  EXPECT_EQ(dos.time, expected.time);
  EXPECT_EQ(DosToUnixTime(dos), when);
  EXPECT_FALSE(UnixTimeToDos(0, &dos));  // 1970 is before the DOS range
  uint32_t ft[2];
  UnixTimeToFileTime(when, ft);
  // The file time counts 100-nanosecond steps from 1601 in two 32-bit halves, so whole seconds
  // survive the round trip.
  EXPECT_EQ(FileTimeToUnixTime(ft), when);
}

TEST(Win32Directories, MakeFindRenameRemove) {
  TempDir dir;
  const std::string sub = HostPath(dir / "sub");
  ASSERT_EQ(MakeDirectory(sub.c_str()), 0);
  EXPECT_EQ(IsExistingDirectory(sub.c_str()), 1);
  testing_support::WriteFileText(dir / "sub/a.txt", "a");
  testing_support::WriteFileText(dir / "sub/b.dat", "bb");
  FileDescription found{};
  FindState* search = DirFindFirst((sub + "\\*.txt").c_str(), &found);
  ASSERT_NE(search, nullptr);
  EXPECT_STREQ(found.name, "a.txt");
  EXPECT_EQ(found.sizeLow, 1u);
  // b.dat does not match the pattern, so the search is over after one entry.
  EXPECT_FALSE(DirFindNext(search, &found));
  DirFindClose(search);
  ASSERT_EQ(RenameFile((sub + "\\a.txt").c_str(), (sub + "\\b.dat").c_str()), 0);  // replaces
  ASSERT_EQ(DescribeFile((sub + "\\b.dat").c_str(), &found), 0);
  // One byte is the content of a.txt; the old b.dat had two. The size therefore shows which file
  // now bears the name.
  EXPECT_EQ(found.sizeLow, 1u);
  // b.dat is still inside, and a directory with entries must not be removed. After the deletion
  // the same call succeeds.
  EXPECT_NE(RemoveEmptyDirectory(sub.c_str()), 0);
  EXPECT_EQ(FileDelete((sub + "\\b.dat").c_str()), 1);
  EXPECT_EQ(RemoveEmptyDirectory(sub.c_str()), 0);
  char temp[300];
  ASSERT_TRUE(GetTempDirectory(temp, sizeof temp));
  EXPECT_EQ(temp[strlen(temp) - 1], '\\');
}

TEST(Win32SafeFiles, ExclusiveTemporaryAndPublished) {
  TempDir dir;
  const std::string name = HostPath(dir / "a.rar");
  int error = 0;
  char temp[300];
  intptr_t h = CreateTempFileBeside(name.c_str(), temp, sizeof temp, &error);
  ASSERT_NE(h, -1) << error;
  EXPECT_EQ(FileWrite("new", 3, h), 3);
  EXPECT_EQ(SyncFile(h), 0);
  FileClose(h);
  ASSERT_EQ(PublishNewFile(temp, name.c_str()), 0);
  // Nothing is written to this second file, so the size of 0 at the end proves that it took the
  // place of the three bytes published before.
  h = CreateTempFileBeside(name.c_str(), temp, sizeof temp, &error);
  ASSERT_NE(h, -1);
  FileClose(h);
  EXPECT_EQ(PublishNewFile(temp, name.c_str()), EEXIST);  // never over an existing file
  // The refused publish left the temporary file in place, so the same one can still be used for
  // the replacement.
  EXPECT_EQ(ReplaceWithFile(temp, name.c_str()), 0);
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "a.rar").size(), 0u);
}

TEST(Win32Modules, OwnDirectoryAndLibraryNames) {
  char dir[300];
  ASSERT_TRUE(GetOwnModuleDirectory(dir, sizeof dir));
  EXPECT_EQ(dir[strlen(dir) - 1], '\\');
  char name[64];
  // A name without an extension gets the platform's ".dll"; one that already has an extension,
  // like the next, is kept.
  PlatformLibraryName("unrar", name, sizeof name);
  EXPECT_STREQ(name, "unrar.dll");
  PlatformLibraryName("JtLib40.kvq", name, sizeof name);
  EXPECT_STREQ(name, "JtLib40.kvq");
  // The directory already ends in a backslash, so the file name can be appended directly.
  void* library = LoadSharedLibrary((std::string(dir) + "testmodule.dll").c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_NE(BindFunction(library, "TestModuleAnswer"), nullptr);
  EXPECT_EQ(BindFunction(library, "NoSuchFunction"), nullptr);
  FreeSharedLibrary(library);
}

}  // namespace
