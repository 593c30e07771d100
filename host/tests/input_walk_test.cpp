// rarfmt a on trees a hostile user can make: special files, link loops,
// unreadable parts, odd names. Nothing blocks, nothing is lost silently.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/fault_injection.h"
#include "platform/platform.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"
#include "testing/unprivileged.h"

namespace {

using host_test::Q;

namespace fs = std::filesystem;
using testing_support::FileExists;
using testing_support::ListDirectory;
using testing_support::OracleVerify;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// Adds `what` below dir/in to dir/out/a.rar; never waits for ever.
testing_support::CommandResult Add(const TempDir& dir, const std::string& what, const std::string& prefix = "") {
  return RunCommand("timeout 60 " + prefix + host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(dir / "out/a.rar") +
                    " " + what + " < /dev/null");
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(InputWalk, SpecialFilesAreReportedAndSkippedAndNothingBlocks) {
  TempDir dir;
  WriteFileBytes(dir / "in/d/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "expected/d/a.txt", TextBytes(3000, 1));
  fs::create_directories(dir / "out");
  ASSERT_EQ(mkfifo((dir / "in/d/fifo").c_str(), 0644), 0);
  auto r = Add(dir, "d");
  EXPECT_EQ(r.exitCode, 1) << r.output;  // files were left out
  EXPECT_TRUE(Has(r.output, "d/fifo: a FIFO, not a regular file; skipped")) << r.output;
  auto verdict = OracleVerify(dir / "out/a.rar", dir / "expected");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;

  // A name that would retitle the terminal is shown escaped.
  fs::remove(dir / "out/a.rar");
  ASSERT_EQ(mkfifo((dir / "in/d/evil\x1B]0;owned\x07").c_str(), 0644), 0);
  r = Add(dir, "d");
  EXPECT_TRUE(Has(r.output, "d/evil\\x1B]0;owned\\x07: a FIFO")) << r.output;
  EXPECT_FALSE(Has(r.output, "\x1B")) << "a raw escape reached the terminal";
  fs::remove(dir / "in/d/evil\x1B]0;owned\x07");

  // Named on the command line, or as the only thing: the same.
  fs::remove(dir / "out/a.rar");
  r = Add(dir, "d/fifo d/a.txt");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "a FIFO")) << r.output;
}

// Links are entries of their own unless -L follows them; followed, a loop
// must end.
TEST(InputWalk, ADirectoryIsEnteredOnceAndLinkLoopsAreReported) {
  TempDir dir;
  WriteFileBytes(dir / "in/d/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/d/sub/b.txt", TextBytes(2000, 2));
  ASSERT_EQ(symlink(".", (dir / "in/d/sub/here").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir / "in/d/sub/up").c_str()), 0);
  fs::create_directories(dir / "out");
  auto r = Add(dir, "-L d");
  ASSERT_EQ(r.exitCode, 0) << r.output;  // nothing is missing: every file is in once
  EXPECT_TRUE(Has(r.output, "d/sub/here: leads to a directory already added")) << r.output;
  EXPECT_TRUE(Has(r.output, "d/sub/up: leads to a directory already added")) << r.output;
  WriteFileBytes(dir / "expected/d/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "expected/d/sub/b.txt", TextBytes(2000, 2));
  auto verdict = OracleVerify(dir / "out/a.rar", dir / "expected");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// Permissions that shut out an ordinary user: an unreadable directory is
// left out with a warning; an unreadable file stops the write, named.
TEST(InputWalk, UnreadablePartsAreNamedWithTheCause) {
  std::string prefix, reason;
  if (!testing_support::UnprivilegedPrefix(&prefix, &reason)) GTEST_SKIP() << reason;
  TempDir dir;
  WriteFileBytes(dir / "in/d/a.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/d/locked/x.txt", TextBytes(100, 2));
  fs::create_directories(dir / "out");
  testing_support::OpenToEveryone(dir.path());
  chmod((dir / "in/d/locked").c_str(), 0);

  auto r = Add(dir, "d", prefix);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "d/locked: cannot be read (Permission denied); its contents are left out")) << r.output;
  EXPECT_TRUE(FileExists(dir / "out/a.rar"));

  fs::remove(dir / "out/a.rar");
  chmod((dir / "in/d/locked").c_str(), 0755);
  chmod((dir / "in/d/locked/x.txt").c_str(), 0);
  // A file that cannot be read is left out; the rest is archived.
  r = Add(dir, "d", prefix);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "d/locked/x.txt: cannot be read (Permission denied); skipped")) << r.output;
  EXPECT_TRUE(FileExists(dir / "out/a.rar"));
}

// The looks the walk takes ahead on helper threads change nothing: the same
// messages in the same order, the same archive, and no more opens than one
// processor makes (none of a file the walk leaves out).
TEST(InputWalk, LookingAheadOnOtherThreadsChangesNothing) {
  if (CountUsableProcessors() < 2) GTEST_SKIP() << "one processor: the walk looks by itself";
  TempDir dir;
  for (int d = 0; d < 40; d++) {
    const std::string sub = "in/t/d" + std::to_string(d % 8) + "/s" + std::to_string(d) + "/";
    for (int f = 0; f < 6; f++)
      WriteFileBytes(dir / (sub + "f" + std::to_string(f) + (f == 5 ? ".log" : ".txt")),
                     TextBytes(200 + static_cast<size_t>(d * 7 + f), static_cast<uint32_t>(d)));
  }
  WriteFileBytes(dir / "in/t/skip/x.txt", TextBytes(300, 1));
  ASSERT_EQ(mkfifo((dir / "in/t/d3/fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir / "in/t/d6/s14/fifo").c_str(), 0644), 0);
  fs::create_directories(dir / "out");
  const std::string command = host_test::Program() + " a -q -x 't/skip' -x '*.log' -C " + Q(dir / "in") + " " +
                              Q(dir / "out/a.rar") + " t";
  std::string outputs[2];
  std::vector<uint8_t> archives[2];
  long opens[2] = {0, 0};
  for (int run = 0; run < 2; run++) {
    const std::string prefix = run == 0 ? "taskset -c 0 " : "";
    fs::remove(dir / "out/a.rar");
    const auto r = RunCommand("timeout 60 " + prefix + command + " < /dev/null");
    EXPECT_EQ(r.exitCode, 1) << r.output;  // the FIFOs were left out
    outputs[run] = r.output;
    archives[run] = testing_support::ReadFileBytes(dir / "out/a.rar");
    fs::remove(dir / "out/a.rar");
    opens[run] = testing_support::CountFileCalls(prefix + command + " < /dev/null")["open"];
  }
  EXPECT_TRUE(Has(outputs[0], "t/d3/fifo: a FIFO")) << outputs[0];
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_TRUE(archives[1] == archives[0]);
  EXPECT_GT(opens[0], 200);
  EXPECT_EQ(opens[1], opens[0]);
  // Without the files left out, the same opens: none of them was opened.
  fs::remove_all(dir / "in/t/skip");
  for (const auto& entry : fs::recursive_directory_iterator(dir / "in"))
    if (entry.path().extension() == ".log") fs::remove(entry.path());
  fs::remove(dir / "out/a.rar");
  EXPECT_EQ(testing_support::CountFileCalls(command + " < /dev/null")["open"], opens[1]);
}

TEST(InputWalk, AReadErrorNamesTheFileAndTheCause) {
  TempDir dir;
  WriteFileBytes(dir / "in/big.bin", testing_support::RandomBytes(300000, 4));
  fs::create_directories(dir / "out");
  const std::string command = host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(dir / "out/a.rar") + " big.bin";
  auto counts = testing_support::CountFileCalls(command);
  ASSERT_GT(counts["read"], 2);
  fs::remove(dir / "out/a.rar");
  // From the first read on, and from one in the middle of the file on.
  for (long n : {1L, counts["read"] / 2}) {
    auto r = testing_support::RunWithFault(command, "read:" + std::to_string(n) + "+:EIO");
    EXPECT_EQ(r.exitCode, 3) << n << r.output;
    EXPECT_TRUE(Has(r.output, "in/big.bin: cannot be read (Input/output error)")) << n << r.output;
    EXPECT_TRUE(ListDirectory(dir / "out").empty()) << n;
  }
}

TEST(InputWalk, NamesTooLongForAnEntryAreReportedAndLeftOut) {
  TempDir dir;
  const std::string longName(250, 'n');
  WriteFileBytes(dir / "in/d/a.txt", TextBytes(300, 1));
  WriteFileBytes(dir / "in/d/deeper/" + longName, TextBytes(300, 2));
  fs::create_directories(dir / "out");
  auto r = Add(dir, "d");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "the name is too long for an archive entry (")) << r.output;
  WriteFileBytes(dir / "expected/d/a.txt", TextBytes(300, 1));
  fs::create_directories(dir / "expected/d/deeper");
  auto verdict = OracleVerify(dir / "out/a.rar", dir / "expected");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// Only the stored name counts against the 255 bytes of an entry's name:
// the directory -C names may be longer than that, and longer than the
// settings' field of 272 bytes, for a new archive, a solid one, one without
// paths, an added file and a file added to a solid archive.
TEST(InputWalk, TheInputDirectoryDoesNotCountAgainstTheNameLimit) {
  for (size_t depth : {4, 10}) {
    for (const std::string option : {"", "-s ", "-e "}) {
      TempDir dir;
      fs::path base = dir.path() + "/in";
      for (size_t i = 0; i < depth; i++) base /= std::string(48, static_cast<char>('a' + i));
      const std::string longName(240, 'n');
      WriteFileBytes(base / "d/a.txt", TextBytes(300, 1));
      WriteFileBytes(base / ("d/" + longName), TextBytes(3000, 2));
      WriteFileBytes(base / "e.txt", TextBytes(500, 3));
      fs::create_directories(dir / "out");
      const std::string add = "timeout 60 " + host_test::Program() + " a -q " + option + "-C " + Q(base) + " " +
                              Q(dir / "out/a.rar") + " ";
      auto r = RunCommand(add + "d < /dev/null");
      ASSERT_EQ(r.exitCode, 0) << depth << option << r.output;
      const std::string in = option == "-e " ? "expected/" : "expected/d/";
      if (option != "-e ") fs::create_directories(dir / in);
      WriteFileBytes(dir / (in + "a.txt"), TextBytes(300, 1));
      WriteFileBytes(dir / (in + longName), TextBytes(3000, 2));
      auto verdict = OracleVerify(dir / "out/a.rar", dir / "expected");
      EXPECT_EQ(verdict.exitCode, 0) << depth << option << verdict.output;
      r = RunCommand(add + "e.txt < /dev/null");
      ASSERT_EQ(r.exitCode, 0) << depth << option << r.output;
      WriteFileBytes(dir / "expected/e.txt", TextBytes(500, 3));
      verdict = OracleVerify(dir / "out/a.rar", dir / "expected");
      EXPECT_EQ(verdict.exitCode, 0) << depth << option << verdict.output;
    }
  }
}

// A directory longer than the plug-in's input path is refused by its name,
// never cut short.
TEST(InputWalk, AnInputDirectoryTooLongForThePlugInIsRefused) {
  TempDir dir;
  fs::path base = dir.path() + "/in";
  for (int i = 0; i < 17; i++) base /= std::string(48, static_cast<char>('a' + i));
  WriteFileBytes(base / "a.txt", TextBytes(300, 1));
  fs::create_directories(dir / "out");
  auto r = RunCommand("timeout 60 " + host_test::Program() + " a -q -C " + Q(base) + " " + Q(dir / "out/a.rar") +
                      " a.txt < /dev/null");
  EXPECT_EQ(r.exitCode, 64) << r.output;
  EXPECT_TRUE(Has(r.output, "the directory name is too long (")) << r.output;
  EXPECT_FALSE(FileExists(dir / "out/a.rar"));
}

// Stored with U+F05C for the backslash (the separator of stored names), it
// comes back as the same file.
TEST(InputWalk, ANameWithABackslashReadsBackAsTheSameFile) {
  TempDir dir;
  WriteFileBytes(dir / "in/d/back\\slash.txt", TextBytes(300, 1));
  fs::create_directories(dir / "out");
  auto r = Add(dir, "d");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto list = RunCommand(host_test::Program() + " l " + Q(dir / "out/a.rar"));
  EXPECT_TRUE(Has(list.output, "d/back\\slash.txt")) << list.output;
  auto x = RunCommand(host_test::Program() + " x " + Q(dir / "out/a.rar") + " -o " + Q(dir / "back"));
  ASSERT_EQ(x.exitCode, 0) << x.output;
  EXPECT_EQ(ListDirectory(dir / "back/d"), std::vector<std::string>{"back\\slash.txt"});
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "back/d/back\\slash.txt"), TextBytes(300, 1));
}

}  // namespace
