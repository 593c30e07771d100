// rarfmt sfx and rarfmt a --sfx: self-extracting programs from the command
// line, one file or a set of volumes, with the program's own settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;

namespace fs = std::filesystem;
using testing_support::RunCommand;
using testing_support::TempDir;

// Builds self-extracting programs with the rarfmt command line, then runs those programs and
// compares what they unpack with the input, byte for byte. Each test makes the same small tree in
// its own temporary directory, so no test relies on another's output. Exit codes and message texts
// are checked along with the files, because scripts and users see only those. The last test covers
// requests that must fail and leave existing files alone.
testing_support::CommandResult Rarfmt(const std::string& arguments) { return RunCommand(host_test::Rarfmt(arguments)); }

// Random bytes do not compress, so the 150000 of b.bin cannot fit in one volume of 100k (102400
// bytes). The volume test depends on that; a smaller file here could leave it with a single
// volume.
void MakeInput(const TempDir& dir) {
  fs::create_directories(dir / "in/sub");
  testing_support::WriteFileBytes(dir / "in/a.txt", testing_support::TextBytes(5000, 1));
  testing_support::WriteFileBytes(dir / "in/sub/b.bin", testing_support::RandomBytes(150000, 2));
}

// The existence check on b comes first, so a file that was not extracted gives false instead of
// being read. The expected file a is not checked and has to exist.
bool SameFile(const std::string& a, const std::string& b) {
  return fs::exists(b) && testing_support::ReadFileBytes(a) == testing_support::ReadFileBytes(b);
}

TEST(SfxCommand, AddWritesAProgramThatExtractsTheFiles) {
  TempDir dir;
  MakeInput(dir);
  auto r = Rarfmt("a -q --sfx " + Q(dir / "setup") + " -C " + Q(dir / "in") + " a.txt sub");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The argument is the destination. Nothing has created out yet, so the program has to make it
  // and the sub directory itself.
  auto run = RunCommand(Q(dir / "setup") + " " + Q(dir / "out"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(SameFile(dir / "in/a.txt", dir / "out/a.txt"));
  EXPECT_TRUE(SameFile(dir / "in/sub/b.bin", dir / "out/sub/b.bin"));
}

// A link entry that would point outside the directory is not made, and the
// program says so by name, extracts the rest and ends with exit code 1.
TEST(SfxCommand, TheProgramNamesARefusedLink) {
  TempDir dir;
  MakeInput(dir);
  fs::create_symlink("/etc/passwd", dir / "in/away");
  auto r = Rarfmt("a -q --sfx " + Q(dir / "setup") + " -C " + Q(dir / "in") + " a.txt away");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // With standard input at its end, a question from the program could not leave the test waiting.
  auto run = RunCommand(Q(dir / "setup") + " " + Q(dir / "out") + " < /dev/null");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("away: not made: a link that would point outside the directory"), std::string::npos)
      << run.output;
  EXPECT_TRUE(SameFile(dir / "in/a.txt", dir / "out/a.txt"));
  // symlink_status looks at the link itself. A plain exists would follow it, and a link whose
  // target is missing would then count as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out/away")));
}

TEST(SfxCommand, SfxTurnsAnArchiveIntoVolumesWithTheProgramsSettings) {
  TempDir dir;
  MakeInput(dir);
  ASSERT_EQ(Rarfmt("a -q " + Q(dir / "plain.rar") + " -C " + Q(dir / "in") + " a.txt sub").exitCode, 0);
  // These settings have to travel inside the program, since it is later run without arguments.
  auto r = Rarfmt("sfx -v 100k --dest unpacked --title 'Our files' --replace " + Q(dir / "plain.rar") + " " + Q(dir / "setup"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir / "setup.r00"));
  EXPECT_TRUE(fs::exists(dir / "setup.r01"));
  EXPECT_LE(fs::file_size(dir / "setup"), 102400u);
  // The default destination below the current directory, the title shown,
  // an existing file replaced.
  fs::create_directories(dir / "run/unpacked");
  testing_support::WriteFileText(dir / "run/unpacked/a.txt", "old");
  // The program starts in a directory that holds none of its volumes, so it has to find setup.r00
  // and setup.r01 by its own path, while unpacked is taken from the current directory.
  auto run = RunCommand("cd " + Q(dir / "run") + " && " + Q(dir / "setup"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Our files"), std::string::npos) << run.output;
  EXPECT_TRUE(SameFile(dir / "in/a.txt", dir / "run/unpacked/a.txt"));
  EXPECT_TRUE(SameFile(dir / "in/sub/b.bin", dir / "run/unpacked/sub/b.bin"));
}

TEST(SfxCommand, RefusalsAndUsage) {
  TempDir dir;
  MakeInput(dir);
  ASSERT_EQ(Rarfmt("a -q " + Q(dir / "plain.rar") + " -C " + Q(dir / "in") + " a.txt").exitCode, 0);
  testing_support::WriteFileText(dir / "taken", "keep");
  struct Case {
    std::string arguments;
    int exitCode;
    const char* says;
  };
  // The two small volume sizes fail at different stages: 12 is under the minimum of 1024 bytes and
  // is a usage error (64), while 2k, 2048 bytes, passes that check and fails as too small for this
  // job (9).
  const std::vector<Case> cases = {
      {"sfx " + Q(dir / "plain.rar") + " " + Q(dir / "taken"), 3, "already exists"},
      {"sfx " + Q(dir / "none.rar") + " " + Q(dir / "x"), 2, "no such file"},
      {"sfx -v 2k " + Q(dir / "plain.rar") + " " + Q(dir / "small"), 9, "volume size is too small"},
      {"sfx -v 12 " + Q(dir / "plain.rar") + " " + Q(dir / "x"), 64, "at least 1024 bytes"},
      {"sfx " + Q(dir / "plain.rar"), 64, "usage: rarfmt sfx"},
      {"a --sfx " + Q(dir / "taken") + " " + Q(dir / "in/a.txt"), 3, "already exists"},
      {"a --plain " + Q(dir / "x.rar") + " " + Q(dir / "in/a.txt"), 64, "belong to --sfx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto r = Rarfmt(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  // Two cases name taken as their output; its four bytes, "keep", must outlast both.
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "taken").size(), 4u);
  EXPECT_FALSE(fs::exists(dir / "small"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
