// rarfmt a: archives created from the command line, checked by the readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/pcm_samples.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;

namespace fs = std::filesystem;
using testing_support::FileExists;
using testing_support::OracleVerify;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

std::string Add(const std::string& arguments) { return host_test::Rarfmt("a " + arguments); }

// A small tree: files at two depths and an empty directory.
void MakeTree(const std::string& root) {
  WriteFileBytes(root + "/top.txt", TextBytes(20000, 1));
  WriteFileBytes(root + "/sub/deeper/a.c", TextBytes(5000, 2));
  WriteFileBytes(root + "/sub/b.bin", testing_support::RandomBytes(3000, 3));
  WriteFileBytes(root + "/sub/empty", {});
  fs::create_directories(root + "/sub/nothing");
}

TEST(AddCommand, RecursesIntoDirectoriesAndIsQuietWithoutATerminal) {
  for (const char* options : {"", "-s -m3 -d 256", "-m0", "-m4", "-s -m4 -M", "-f 4", "-f 4 -s -m2"}) {
    TempDir dir;
    MakeTree(dir / "in");
    auto r = RunCommand(Add(std::string(options) + " -C " + Q(dir / "in") + " " + Q(dir / "a.rar") + " top.txt sub"));
    EXPECT_EQ(r.exitCode, 0) << options << r.output;
    EXPECT_EQ(r.output, "") << options;
    auto verdict = OracleVerify(dir / "a.rar", dir / "in");
    EXPECT_EQ(verdict.exitCode, 0) << options << verdict.output;
  }
}

// -M reaches the compressor: sampled sound shrinks with it, and the archive
// still reads back everywhere.
TEST(AddCommand, MultimediaOptionCodesSoundSmaller) {
  TempDir dir;
  WriteFileBytes(dir / "in/sound.wav",
                 testing_support::PcmSamplesOfSize(testing_support::PcmLayout::kStereo16, 400000, 3));
  uintmax_t sizes[2] = {};
  for (int multimedia : {0, 1}) {
    std::string archive = dir / (multimedia ? "mm.rar" : "plain.rar");
    auto r = RunCommand(Add(std::string("-m4 ") + (multimedia ? "-M " : "") + "-C " + Q(dir / "in") + " " +
                            Q(archive) + " sound.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto verdict = OracleVerify(archive, dir / "in");
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
    sizes[multimedia] = fs::file_size(archive);
  }
  EXPECT_LT(sizes[1], sizes[0]);
  // Below the strongest setting -M changes nothing.
  for (const std::string name : {"m3", "m3mm"}) {
    const std::string options = name == "m3" ? "-m3 " : "-m3 -M ";
    auto r = RunCommand(Add(options + "-C " + Q(dir / "in") + " " + Q(dir / (name + ".rar")) + " sound.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "m3.rar"), testing_support::ReadFileBytes(dir / "m3mm.rar"));
}

// Names without directories; with a password when one is given.
void AddNamesOnly(const std::string& passwordOption, const std::string& password,
                  const std::string& engines = "") {
  TempDir dir;
  MakeTree(dir / "in");
  auto r = RunCommand(Add("-e " + passwordOption + " -C " + Q(dir / "in") + " " + Q(dir / "a.rar") + " sub/deeper"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  WriteFileBytes(dir / "expected/a.c", TextBytes(5000, 2));
  auto verdict = OracleVerify(dir / "a.rar", dir / "expected", password, engines);
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

TEST(AddCommand, NamesOnly) { AddNamesOnly("", ""); }

TEST(AddCommand, Password) { AddNamesOnly("-P 'two words'", "two words"); }

// 7z reads no RAR 1.5 cipher.
TEST(AddCommand, Rar15Password) { AddNamesOnly("-f 4 -P 'two words'", "two words", "unrar,unar"); }

TEST(AddCommand, FailuresHaveAMessageAndAnExitCode) {
  TempDir dir;
  MakeTree(dir / "in");
  WriteFileBytes(dir / "exists.rar", {1, 2, 3});
  struct Case {
    std::string arguments;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      // An existing archive is updated; a file that is none stays as it is.
      {Q(dir / "exists.rar") + " " + Q(dir / "in/top.txt"), 8, "not a RAR archive"},
      {Q(dir / "x.rar") + " " + Q(dir / "in/missing.txt"), 2, "no such file or directory"},
      {"-m 7 " + Q(dir / "x.rar") + " " + Q(dir / "in/top.txt"), 64, "-m takes 0 to 4"},
      {"-d 100 " + Q(dir / "x.rar") + " " + Q(dir / "in/top.txt"), 64, "-d takes"},
      {"-z " + Q(dir / "x.rar") + " " + Q(dir / "in/top.txt"), 64, "unknown option -z"},
      {Q(dir / "x.rar"), 64, "at least one file"},
      {Q(dir / "in") + " " + Q(dir / "in/top.txt"), 3, "is a directory; name the archive to create"},
  };
  for (const Case& c : cases) {
    auto r = RunCommand(Add(c.arguments));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(dir / "x.rar")) << c.arguments;
  }
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "exists.rar"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace

namespace {

// On a terminal the command shows a progress bar and a summary line. The
// terminal comes from script(1), which every Debian system has.
TEST(AddCommand, ProgressBarOnATerminal) {
  if (RunCommand("command -v script").exitCode != 0) GTEST_SKIP() << "script(1) is not installed";
  TempDir dir;
  MakeTree(dir / "in");
  testing_support::WriteFileText(dir / "run.sh", Add("-C " + Q(dir / "in") + " " + Q(dir / "a.rar") + " top.txt sub"));
  auto r = RunCommand("script -qec 'sh " + dir / "run.sh" + "' /dev/null");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("] 100%"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" entries, "), std::string::npos) << r.output;
  EXPECT_EQ(OracleVerify(dir / "a.rar", dir / "in").exitCode, 0);
}

}  // namespace

#include "testing/terminal_session.h"
#include "update/tests/writer_harness.h"

namespace {

// -p asks twice on the terminal; the entries are then enciphered.
TEST(AddCommand, AsksForThePasswordOnTheTerminal) {
  using testing_support::RunOnTerminal;
  TempDir dir;
  MakeTree(dir / "in");
  const std::string command = Add("-p -C " + Q(dir / "in") + " " + Q(dir / "a.rar") + " top.txt");
  // Each answer is typed once its prompt is up, as a person types it.
  auto r = RunOnTerminal(command, {{"Password: ", "secret\n"}, {"Password again: ", "secret\n"}});
  EXPECT_NE(r.output.find("Password again: "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("secret"), std::string::npos) << "the password was echoed: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  auto entries = writer_test::ReadEntries(dir / "a.rar");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].flags & 0x0004, 0x0004);
  WriteFileBytes(dir / "expected/top.txt", TextBytes(20000, 1));
  auto verdict = OracleVerify(dir / "a.rar", dir / "expected", "secret");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;

  // Two different answers: nothing is written.
  auto differ = RunOnTerminal(command, {{"Password: ", "one\n"}, {"Password again: ", "two\n"}});
  EXPECT_NE(differ.output.find("the passwords differ"), std::string::npos) << differ.output;
}

}  // namespace
