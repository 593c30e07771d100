// rarfmt l, x, e and t as a script runs them: output, files and exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/test_support.h"

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::RunCommand;
using testing_support::TempDir;

namespace {

std::string Rarfmt(const std::string& arguments) {
  return testing_support::BinDir() + "/rarfmt " + arguments + " </dev/null";
}

std::string Text(const std::string& path) {
  std::vector<uint8_t> b = testing_support::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

TEST(ReadingCommands, ListShowsEntriesAndTotals) {
  auto r = RunCommand(Rarfmt("l " + FixturePath("rar15-comment.rar")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("FILE1.TXT"), std::string::npos);
  EXPECT_NE(r.output.find("FILE2.TXT"), std::string::npos);
  EXPECT_NE(r.output.find("store"), std::string::npos);
  EXPECT_NE(r.output.find("2 files"), std::string::npos);
  EXPECT_NE(r.output.find("RAR 1.5"), std::string::npos);
}

TEST(ReadingCommands, ListMarksNewerArchives) {
  auto r = RunCommand(Rarfmt("l " + FixturePath("rar3-solid.rar")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("newer than RAR 2.0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Solid:       yes"), std::string::npos) << r.output;
}

TEST(ReadingCommands, ExtractWithAndWithoutPaths) {
  TempDir out;
  auto r = RunCommand(Rarfmt("x " + FixturePath("rar3-vols.part1.rar") + " -o " + out.path()));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(fs::file_size(out / "vols/bigfile.txt"), 205000u);
  EXPECT_EQ(fs::file_size(out / "vols/smallfile.txt"), 2050u);

  TempDir flat;
  r = RunCommand(Rarfmt("e " + FixturePath("rar3-vols.part1.rar") + " -o " + flat.path() + " 'vols/small*.*'"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(flat / "smallfile.txt"));
  EXPECT_FALSE(fs::exists(flat / "bigfile.txt"));
}

TEST(ReadingCommands, ExistingFilesKeptOrReplaced) {
  TempDir out;
  testing_support::WriteFileText(out / "fox.txt", "mine");
  // No terminal and no flag: the existing file is kept, and the run says so.
  auto r = RunCommand(Rarfmt("x " + FixturePath("lit20.rar") + " -o " + out.path()));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("-y"), std::string::npos) << r.output;
  EXPECT_EQ(Text(out / "fox.txt"), "mine");
  r = RunCommand(Rarfmt("x " + FixturePath("lit20.rar") + " -n -o " + out.path()));
  EXPECT_EQ(Text(out / "fox.txt"), "mine");
  r = RunCommand(Rarfmt("x " + FixturePath("lit20.rar") + " -y -o " + out.path()));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(fs::file_size(out / "fox.txt"), 900u);
}

TEST(ReadingCommands, PasswordFromTheCommandLine) {
  auto r = RunCommand(Rarfmt("t " + FixturePath("rar202-comment-psw.rar") + " -P password"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("all OK"), std::string::npos);
  r = RunCommand(Rarfmt("t " + FixturePath("rar202-comment-psw.rar") + " -P nope"));
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("CRC"), std::string::npos) << r.output;
  r = RunCommand(Rarfmt("t " + FixturePath("rar202-comment-psw.rar")));
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("-P"), std::string::npos) << r.output;
}

TEST(ReadingCommands, ClearMessagesAndExitCodes) {
  TempDir dir;
  testing_support::WriteFileText(dir / "plain.rar", "no archive here");
  auto r = RunCommand(Rarfmt("t " + (dir / "plain.rar")));
  EXPECT_EQ(r.exitCode, 8) << r.output;
  EXPECT_NE(r.output.find("not a RAR archive"), std::string::npos) << r.output;
  r = RunCommand(Rarfmt("l " + (dir / "missing.rar")));
  EXPECT_EQ(r.exitCode, 2) << r.output;
  r = RunCommand(Rarfmt("x"));
  EXPECT_EQ(r.exitCode, 64) << r.output;
  EXPECT_NE(r.output.find("usage"), std::string::npos);
  r = RunCommand(Rarfmt("t " + FixturePath("rar3-solid.rar")));
  EXPECT_NE(r.exitCode, 0) << r.output;
}

}  // namespace
