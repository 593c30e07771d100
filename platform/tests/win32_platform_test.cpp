// The Win32 layer: names, code pages, attributes, times, directories, modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/platform.h"
#include "testing/test_support.h"

using testing_support::Ansi;
using testing_support::HostPath;
using testing_support::TempDir;

namespace {

TEST(Win32Paths, SlashesBecomeBackslashes) {
  char out[64];
  ASSERT_TRUE(ToSystemPath("C:/dir/a.txt", out, sizeof out));
  EXPECT_STREQ(out, "C:\\dir\\a.txt");
  // The input mixes both separators, and the host form comes out with backslashes only.
  ASSERT_TRUE(ToHostPath("C:/dir\\a.txt", out, sizeof out));
  EXPECT_STREQ(out, "C:\\dir\\a.txt");
  // The path has 14 characters and needs 15 bytes, so a buffer of 8 is refused.
  EXPECT_FALSE(ToSystemPath("C:\\a-long-name", out, 8));
}

TEST(Win32CodePage, AnsiAndOemBothWays) {
  char oem[32];
  AnsiToOem("caf\xC3\xA9 gr\xC3\xBC\xC3\x9F", oem, sizeof oem);
  EXPECT_STREQ(oem, "caf\x82 gr\x81\xE1");
  char ansi[32];
  OemToAnsi(oem, ansi, sizeof ansi);
  EXPECT_STREQ(ansi, "caf\xC3\xA9 gr\xC3\xBC\xC3\x9F");
  // The euro sign is in the ANSI code page, not in the OEM one: no best-fit guess.
  AnsiToOem("\xE2\x82\xAC.txt", oem, sizeof oem);
  // The three bytes of the euro sign become a single underscore.
  EXPECT_STREQ(oem, "_.txt");
  // A size of 4 keeps three characters and the terminator.
  AnsiToOem("abcdef", oem, 4);
  EXPECT_STREQ(oem, "abc");
}

TEST(Win32CodePage, UpperCasing) {
  std::string text = "caf\xC3\xA9.txt";
  // Works on the string's own buffer and cannot change its length, which suits é and É because
  // both take two bytes.
  AnsiUpper(text.data());
  EXPECT_EQ(text, "CAF\xC3\x89.TXT");
}

TEST(Win32Files, PrimitivesAndAttributes) {
  TempDir dir;
  const std::string name = HostPath(dir / "f.bin");
  FileHandle h = FileOpen(name.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(FileWrite("abcdef", 6, h), 6);
  // The order matters: FileTruncate cuts at the current position, so moving to 2 first turns the 6
  // bytes into 2.
  EXPECT_EQ(FileSeek(h, 2, 0), 2);
  EXPECT_EQ(FileTruncate(h), 1);
  EXPECT_EQ(FileSize(h), 2);
  EXPECT_EQ(FileClose(h), 1);
  EXPECT_EQ(IsExistingFile(name.c_str()), 1);
  EXPECT_EQ(FileOpen(HostPath(dir / "missing").c_str(), "rb"), kInvalidHandle);

  uint32_t attributes = 0;
  ASSERT_EQ(ChangeAttributes(name.c_str(), kAttrReadOnly), 0);
  ASSERT_EQ(QueryAttributes(name.c_str(), &attributes), 0);
  // Masked, because the file system may report further bits, such as archive, beside the one under
  // test.
  EXPECT_EQ(attributes & kAttrReadOnly, kAttrReadOnly);
  // Windows refuses to delete a read-only file, so the bit has to be cleared before the FileDelete
  // below.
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
  ASSERT_EQ(SetFileWriteTime(name.c_str(), when), 0);
  FileHandle h = FileOpen(name.c_str(), "rb");
  DosDateTime dos{};
  ASSERT_EQ(QueryFileDosTime(h, &dos), 0);
  FileClose(h);
  DosDateTime expected{};
  // The expected stamp is computed from the same moment and not written out, so the test holds in
  // whatever zone the machine is set to.
  ASSERT_TRUE(UnixTimeToDos(when, &expected));
  EXPECT_EQ(dos.date, expected.date);
  EXPECT_EQ(dos.time, expected.time);
  // Exact only because the chosen second is even; DOS time counts in steps of two.
  EXPECT_EQ(DosToUnixTime(dos), when);
  EXPECT_FALSE(UnixTimeToDos(0, &dos));  // 1970 is before the DOS range
  uint32_t ft[2];
  UnixTimeToFileTime(when, ft);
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
  EXPECT_FALSE(DirFindNext(search, &found));
  DirFindClose(search);
  // b.dat held 2 bytes and a.txt held 1, so the size of 1 found below shows that the renamed file
  // took the other's place.
  ASSERT_EQ(RenameFile((sub + "\\a.txt").c_str(), (sub + "\\b.dat").c_str()), 0);  // replaces
  ASSERT_EQ(DescribeFile((sub + "\\b.dat").c_str(), &found), 0);
  EXPECT_EQ(found.sizeLow, 1u);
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
  // Closed before it is moved, since Windows normally refuses to rename a file that is open
  // without delete sharing.
  FileClose(h);
  ASSERT_EQ(PublishNewFile(temp, name.c_str()), 0);
  h = CreateTempFileBeside(name.c_str(), temp, sizeof temp, &error);
  ASSERT_NE(h, -1);
  FileClose(h);
  // The refusal leaves the temporary file in place, and the next line can still use it to replace
  // the target.
  EXPECT_EQ(PublishNewFile(temp, name.c_str()), EEXIST);  // never over an existing file
  EXPECT_EQ(ReplaceWithFile(temp, name.c_str()), 0);
  // Nothing was written to the second temporary file, so a size of 0 in place of the 3 bytes of
  // "new" shows that the replacement happened.
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "a.rar").size(), 0u);
}

TEST(Win32Modules, OwnDirectoryAndLibraryNames) {
  char dir[300];
  ASSERT_TRUE(GetOwnModuleDirectory(dir, sizeof dir));
  // The closing backslash lets the library's file name be appended directly further down.
  EXPECT_EQ(dir[strlen(dir) - 1], '\\');
  char name[64];
  PlatformLibraryName("unrar", name, sizeof name);
  EXPECT_STREQ(name, "unrar.dll");
  PlatformLibraryName("JtLib40.kvq", name, sizeof name);
  EXPECT_STREQ(name, "JtLib40.kvq");
  void* library = LoadSharedLibrary((std::string(dir) + "testmodule.dll").c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_NE(BindFunction(library, "TestModuleAnswer"), nullptr);
  EXPECT_EQ(BindFunction(library, "NoSuchFunction"), nullptr);
  FreeSharedLibrary(library);
}

}  // namespace

namespace {

// Every name this test makes is removed again through the layer itself.
struct Listing {
  // Holds copies of the names, in the order in which the listing reports them.
  std::vector<std::string> names;
};
// Callback for ListDirectoryNames: user is the untyped pointer given to that call and must point
// to a Listing. The name is copied into a string, so it need not outlive the callback.
void Collect(void* user, const char* name) { static_cast<Listing*>(user)->names.push_back(name); }

}  // namespace

// Names reach the system through the wide calls: every script, paths past
// 260 characters, and trailing dots and spaces kept as they are.
TEST(Win32WideNames, EveryScriptLongPathsAndTrailingDots) {
  TempDir dir;
  const std::string root = HostPath(dir.path());
  std::string deep = root;
  // The size counts UTF-8 bytes. A level with a one-digit number adds 23: the backslash, ten for
  // the five Cyrillic letters, a dash, the digit and ten for the ending. Each level is made before
  // the next is appended, because a directory needs its parent.
  for (int i = 0; deep.size() < 320; i++) {
    deep += "\\\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0-" + std::to_string(i) + "-directory";  // "папка-N-directory"
    ASSERT_EQ(MakeDirectory(deep.c_str()), 0) << deep.size();
  }
  // The last three differ only in a final dot or space, which ordinary Win32 name handling strips,
  // so they would fall together into one file.
  const char* names[] = {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xF0\x9F\x98\x80.txt", "trailing.", "trailing ", "trailing"};
  for (const char* name : names) {
    const std::string path = deep + "\\" + name;
    FileHandle h = FileOpen(path.c_str(), "wb");
    ASSERT_NE(h, kInvalidHandle) << name;
    // Each file holds its own name, so opening the wrong one shows up when the text is read back.
    EXPECT_EQ(FileWrite(name, static_cast<int32_t>(strlen(name)), h), static_cast<int32_t>(strlen(name)));
    FileClose(h);
  }
  Listing listing;
  ASSERT_EQ(ListDirectoryNames(deep.c_str(), Collect, &listing), 0);
  // The order of a directory listing is not relied on, so both sides are sorted. Equality also
  // means that nothing besides the five names was reported.
  std::sort(listing.names.begin(), listing.names.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing.names, expected);
  for (const char* name : names) {
    const std::string path = deep + "\\" + name;
    // Zeroed, and read with one byte less than its size, so the text always ends in a terminator.
    char text[64] = {};
    FileHandle h = FileOpen(path.c_str(), "rb");
    ASSERT_NE(h, kInvalidHandle) << name;
    EXPECT_EQ(FileRead(text, sizeof text - 1, h), static_cast<int32_t>(strlen(name)));
    FileClose(h);
    EXPECT_STREQ(text, name);
    FileDescription found{};
    ASSERT_EQ(DescribeFile(path.c_str(), &found), 0) << name;
    // The description gives the last component alone, with its final dot or space intact.
    EXPECT_STREQ(found.name, name);
  }
  FileDescription found{};
  FindState* search = DirFindFirst((deep + "\\*.txt").c_str(), &found);
  ASSERT_NE(search, nullptr);
  DirFindClose(search);
  const std::string moved = deep + "\\\xE4\xB8\xAD.txt";
  ASSERT_EQ(RenameFile((deep + "\\" + names[0]).c_str(), moved.c_str()), 0);
  EXPECT_EQ(IsExistingFile(moved.c_str()), 1);
  EXPECT_EQ(FileDelete(moved.c_str()), 1);
  // Starts at 1 because the first name was renamed and its file deleted just above. The names
  // array itself was not sorted, only copies of it, so index 0 is still that file.
  for (size_t i = 1; i < sizeof names / sizeof names[0]; i++) EXPECT_EQ(FileDelete((deep + "\\" + names[i]).c_str()), 1);
  // Goes from the deepest level upwards, since only an empty directory can be removed; cutting at
  // the last backslash gives the parent, until the path is back to root.
  while (deep.size() > root.size()) {
    ASSERT_EQ(RemoveEmptyDirectory(deep.c_str()), 0);
    deep.resize(deep.rfind('\\'));
  }
}

// The host's narrow strings are in the ANSI code page (1252 in this test
// program, which has no manifest): converted both ways, and what the page
// cannot hold is said.
TEST(Win32HostStrings, AnsiCodePageBothWays) {
  // With UTF-8 as the ANSI code page every character could be converted, and the refusals expected
  // below would not occur.
  if (HostAnsiIsUtf8()) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
  char out[64];
  EXPECT_TRUE(HostAnsiToUtf8(Ansi("caf\xC3\xA9").c_str(), out, sizeof out));
  EXPECT_STREQ(out, "caf\xC3\xA9");
  EXPECT_TRUE(Utf8ToHostAnsi("caf\xC3\xA9", out, sizeof out));
  EXPECT_EQ(std::string(out), Ansi("caf\xC3\xA9"));
  // False reports the loss, but the buffer is still filled, with an underscore for the character
  // that the page lacks.
  EXPECT_FALSE(Utf8ToHostAnsi("\xE6\x97\xA5.txt", out, sizeof out));
  EXPECT_STREQ(out, "_.txt");
  // Being cut short also counts as a loss: three characters and the terminator fit, and the answer
  // is false.
  EXPECT_FALSE(Utf8ToHostAnsi("abcdef", out, 4));
  EXPECT_STREQ(out, "abc");
}

// What Windows cannot create as it stands gets a name of its own.
TEST(Win32CreatableNames, DeviceNamesTrailingDotsAndRefusedCharacters) {
  // Device names are matched without regard to case and also with an extension, or with a space
  // before the dot; they get an underscore in front. CONSOLE and COM0 only resemble them and stay
  // as they are. A final dot or space, and each refused character, is exchanged one for one, so
  // "<|>\"" becomes four underscores.
  const struct {
    const char* given;
    const char* made;
  } cases[] = {
      {"CON", "_CON"},       {"aux.txt", "_aux.txt"}, {"NUL.c", "_NUL.c"}, {"com1.log", "_com1.log"},
      {"LPT9", "_LPT9"},     {"CON .txt", "_CON .txt"}, {"CONSOLE", "CONSOLE"}, {"COM0", "COM0"},
      {"trail.", "trail_"},  {"space ", "space_"},   {"a:b?c*d", "a_b_c_d"}, {"<|>\"", "____"},
      {"plain.txt", "plain.txt"},
  };
  for (const auto& c : cases) {
    char out[64];
    // Takes a counted component and returns the length written, and the comparison uses exactly
    // that many characters. The result can be longer than the input, as when CON becomes _CON, so
    // the buffer needs room beyond the given length.
    size_t n = MakeCreatableComponent(c.given, strlen(c.given), out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.made) << c.given;
  }
}
