// Faults at every step: each open, write, fsync, rename and close of a whole
// run fails in turn (or a signal arrives there), and no run may leave a
// partial archive, a temporary file, or a damaged or missing file that
// existed before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/fault_injection.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;

using testing_support::CountFileCalls;
using testing_support::FileExists;
using testing_support::ListDirectory;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::RunWithFault;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

void MakeInput(const std::string& root) {
  WriteFileBytes(root + "/one.txt", TextBytes(70000, 1));
  WriteFileBytes(root + "/sub/two.bin", testing_support::RandomBytes(30000, 2));
  WriteFileBytes(root + "/sub/three.txt", TextBytes(500, 3));
}

// Every call of every kind, one after another, each run from the state
// prepare makes; check answers a failure text (empty when the state after
// the run is sound).
template <typename Prepare, typename Check>
void Sweep(const std::string& command, Prepare prepare, Check check, const std::vector<std::string>& errors) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty()) << "fault_shim.so is built with the tests";
  prepare();
  auto counts = CountFileCalls(command);
  long total = 0;
  long failedRuns = 0;
  for (const std::string& kind : testing_support::FaultKinds()) {
    total += counts[kind];
    for (long n = 1; n <= counts[kind]; n++) {
      for (const std::string& error : errors) {
        const std::string fault = kind + ":" + std::to_string(n) + ":" + error;
        prepare();
        auto result = RunWithFault(command, fault);
        if (result.exitCode != 0) failedRuns++;
        std::string problem = check(result);
        EXPECT_EQ(problem, "") << fault << "\n" << result.output;
      }
    }
  }
  EXPECT_GT(total, 10) << "the run made too few calls to sweep";
  EXPECT_GT(failedRuns, total / 2) << "the faults did not take effect";
}

TEST(FaultSweep, ANewArchiveIsWhollyThereOrNotAtAll) {
  TempDir dir;
  MakeInput(dir / "in");
  WriteFileBytes(dir / "out/keep.txt", TextBytes(100, 9));
  const std::string archive = dir / "out/a.rar";
  for (const char* options : {"-m3", "-s -m1", "-s -m4 -M", "--format rar5 -m3", "--format rar5 -s -m2"}) {
    const std::string command = host_test::Program() + " a -q " + options + " -C " + Q(dir / "in") + " " + Q(archive) + " one.txt sub";
    auto prepare = [&] { RunCommand("rm -f " + Q(archive)); };
    auto check = [&](const testing_support::CommandResult& result) -> std::string {
      auto names = ListDirectory(dir / "out");
      if (ReadFileBytes(dir / "out/keep.txt") != TextBytes(100, 9)) return "keep.txt changed";
      // A file that could not be opened is left out and the rest archived (exit 1).
      const bool leftOut = result.exitCode == 1 && result.output.find("; skipped") != std::string::npos;
      if (result.exitCode != 0 && !leftOut) {
        if (names != std::vector<std::string>{"keep.txt"}) return "a failed run left " + names.back();
        return result.output.find("rarfmt: ") == std::string::npos ? "a failure without a message" : "";
      }
      if (names != std::vector<std::string>{"a.rar", "keep.txt"}) return "a finished run left other files";
      auto test = RunCommand(host_test::Program() + " t " + Q(archive));
      return test.exitCode == 0 ? "" : "the archive does not test clean: " + test.output;
    };
    Sweep(command, prepare, check, {"ENOSPC", "EIO"});
  }
  // The readers accept what a run without faults writes.
  RunCommand("rm -f " + Q(archive));
  ASSERT_EQ(RunCommand(host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(archive) + " one.txt sub").exitCode, 0);
  auto verdict = testing_support::OracleVerify(archive, dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

// A dangling link under the new archive's name: nothing is written, through
// the link or beside it. (A file that is there is an archive to update, or
// refused as none.)
TEST(FaultSweep, ANewArchiveIsNeverCreatedThroughALink) {
  TempDir dir;
  MakeInput(dir / "in");
  WriteFileBytes(dir / "out/notes.rar", TextBytes(100, 9));
  ASSERT_EQ(symlink((dir / "out/victim").c_str(), (dir / "out/dangling.rar").c_str()), 0);
  auto r = RunCommand(host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(dir / "out/dangling.rar") + " one.txt");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
  r = RunCommand(host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(dir / "out/notes.rar") + " one.txt");
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_EQ(ListDirectory(dir / "out"), (std::vector<std::string>{"dangling.rar", "notes.rar"}));
  EXPECT_EQ(ReadFileBytes(dir / "out/notes.rar"), TextBytes(100, 9));
}

TEST(FaultSweep, ASignalOrSizeLimitDuringAWriteLeavesNothingBehind) {
  TempDir dir;
  MakeInput(dir / "in");
  const std::string archive = dir / "out/a.rar";
  WriteFileBytes(dir / "out/keep.txt", TextBytes(100, 9));
  const std::string command = host_test::Program() + " a -q -m2 -C " + Q(dir / "in") + " " + Q(archive) + " one.txt sub";
  auto counts = CountFileCalls(command);
  ASSERT_GT(counts["write"], 2);
  RunCommand("rm -f " + Q(archive));
  for (const char* signal : {"SIGTERM", "SIGHUP", "SIGQUIT"}) {
    for (long n : {1L, counts["write"] / 2, counts["write"]}) {
      const std::string fault = "write:" + std::to_string(n) + ":" + signal;
      RunCommand("rm -f " + Q(archive));
      auto result = RunWithFault(command, fault);
      EXPECT_NE(result.exitCode, 0) << fault;
      EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"keep.txt"}) << fault << result.output;
    }
  }
  // SIGINT is the host's own: it cancels at the next block of data, and
  // after the last one the archive is whole.
  for (long n : {1L, counts["write"] / 2, counts["write"]}) {
    const std::string fault = "write:" + std::to_string(n) + ":SIGINT";
    RunCommand("rm -f " + Q(archive));
    auto result = RunWithFault(command, fault);
    if (n == 1) {
      EXPECT_EQ(result.exitCode, 5) << "cancelled before the first block" << result.output;
    }
    if (result.exitCode == 0) {
      EXPECT_EQ(RunCommand(host_test::Program() + " t " + Q(archive)).exitCode, 0) << fault;
      RunCommand("rm -f " + Q(archive));
    } else {
      EXPECT_EQ(result.exitCode, 5) << fault << result.output;
    }
    EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"keep.txt"}) << fault << result.output;
  }
  // The shell's file size limit, in 512-byte blocks, below the archive's size.
  RunCommand("rm -f " + Q(archive));
  auto limited = RunCommand("ulimit -f 40 && " + command);
  EXPECT_EQ(limited.exitCode, 3) << limited.output;
  EXPECT_NE(limited.output.find("cannot be written (File too large); nothing was written"), std::string::npos)
      << limited.output;
  EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"keep.txt"});
}

// The writer holds small entries back and writes them out just before the
// archive is flushed to the disk and named: a failure of that last write is
// a failed change like any other, for a new archive and for an update.
TEST(FaultSweep, AFailureOfTheLastWriteLeavesNoArchiveOrTheOldOne) {
  struct Case {
    const char* make;     // options of the archive that exists before; null: none
    const char* options;  // of the run that fails
  };
  const Case cases[] = {{nullptr, ""}, {nullptr, "-s"}, {nullptr, "-f 4 -s"}, {"", "-y"}, {"-s", "-y"}};
  for (const Case& c : cases) {
    for (const char* error : {"ENOSPC", "EIO"}) {
      SCOPED_TRACE(std::string(c.make != nullptr ? "update " : "new ") + c.options + " " + error);
      TempDir dir;
      WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
      WriteFileBytes(dir / "in/sub/b.txt", TextBytes(200, 2));
      WriteFileBytes(dir / "out/keep.txt", TextBytes(100, 9));
      const std::string archive = dir / "out/a.rar";
      std::vector<uint8_t> before;
      if (c.make != nullptr) {
        ASSERT_EQ(RunCommand(host_test::Program() + " a -q " + c.make + " -C " + Q(dir / "in") + " " + Q(archive) +
                             " a.txt").exitCode, 0);
        before = ReadFileBytes(archive);
      }
      const std::string command = host_test::Program() + " a -q " + c.options + " -C " + Q(dir / "in") + " " +
                                  Q(archive) + " a.txt sub";
      auto counts = CountFileCalls(command);
      ASSERT_GE(counts["write"], 1);
      // The counting run wrote the archive: back to the state before it.
      if (c.make != nullptr) {
        WriteFileBytes(archive, before);
      } else {
        RunCommand("rm -f " + Q(archive));
      }
      auto result = RunWithFault(command, "write:" + std::to_string(counts["write"]) + ":" + error);
      EXPECT_EQ(result.exitCode, 3) << result.output;
      EXPECT_NE(result.output.find("writing the archive failed"), std::string::npos) << result.output;
      if (c.make != nullptr) {
        EXPECT_EQ(ListDirectory(dir / "out"), (std::vector<std::string>{"a.rar", "keep.txt"}));
        EXPECT_EQ(ReadFileBytes(archive), before);
      } else {
        EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"keep.txt"});
      }
    }
  }
}

TEST(FaultSweep, AnExtractionLeavesOnlyWholeFilesAndNeverHarmsOthers) {
  TempDir dir;
  MakeInput(dir / "in");
  const std::string archive = dir / "a.rar";
  ASSERT_EQ(RunCommand(host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(archive) + " one.txt sub").exitCode, 0);
  const std::string out = dir / "out";
  const std::string command = host_test::Program() + " x -y " + Q(archive) + " -o " + Q(out);
  // keep.txt is not in the archive; one.txt is, and -y replaces it.
  const std::vector<uint8_t> old = TextBytes(100, 8);  // what one.txt holds before
  auto prepare = [&] {
    RunCommand("rm -rf " + Q(out) + " && mkdir " + Q(out));
    WriteFileBytes(out + "/keep.txt", TextBytes(100, 9));
    WriteFileBytes(out + "/one.txt", old);
  };
  auto check = [&](const testing_support::CommandResult& result) -> std::string {
    if (ReadFileBytes(out + "/keep.txt") != TextBytes(100, 9)) return "keep.txt changed";
    if (!FileExists(out + "/one.txt")) return "one.txt, which existed before, is gone";
    for (const char* name : {"one.txt", "sub/two.bin", "sub/three.txt"}) {
      const std::string path = out + "/" + name;
      const bool isOld = std::string(name) == "one.txt" && ReadFileBytes(path) == old;
      if (FileExists(path) && !isOld && ReadFileBytes(path) != ReadFileBytes(dir / "in/" + name))
        return std::string(name) + " is there but neither the old file nor the whole new one";
      if (result.exitCode == 0 && !FileExists(path)) return std::string(name) + " is missing after success";
    }
    for (const std::string& name : ListDirectory(out))
      if (name != "keep.txt" && name != "one.txt" && name != "sub") return "a stray " + name;
    if (FileExists(out + "/sub"))
      for (const std::string& name : ListDirectory(out + "/sub"))
        if (name != "two.bin" && name != "three.txt") return "a stray sub/" + name;
    return "";
  };
  Sweep(command, prepare, check, {"ENOSPC", "EIO"});
}

// -y over files that exist: whatever fails, each is the old file or the
// whole new one, and no temporary file stays beside it.
TEST(FaultSweep, AReplacedFileIsTheOldOneOrTheWholeNewOne) {
  TempDir dir;
  MakeInput(dir / "in");
  const std::string archive = dir / "a.rar";
  ASSERT_EQ(RunCommand(host_test::Program() + " a -q -C " + Q(dir / "in") + " " + Q(archive) + " one.txt sub").exitCode, 0);
  const std::string out = dir / "out";
  const std::string command = host_test::Program() + " x -y " + Q(archive) + " -o " + Q(out);
  const char* const names[] = {"one.txt", "sub/two.bin", "sub/three.txt"};
  auto prepare = [&] {
    RunCommand("rm -rf " + Q(out));
    for (const char* name : names) WriteFileBytes(out + "/" + name, TextBytes(100, 9));
  };
  auto check = [&](const testing_support::CommandResult& result) -> std::string {
    for (const char* name : names) {
      const std::string path = out + "/" + name;
      if (!FileExists(path)) return std::string(name) + " is gone";
      const auto bytes = ReadFileBytes(path);
      if (bytes != TextBytes(100, 9) && bytes != ReadFileBytes(dir / "in/" + name))
        return std::string(name) + " is neither the old file nor the whole new one";
      if (result.exitCode == 0 && bytes != ReadFileBytes(dir / "in/" + name)) return std::string(name) + " kept after success";
    }
    if (ListDirectory(out) != std::vector<std::string>{"one.txt", "sub"}) return "a stray file beside one.txt";
    if (ListDirectory(out + "/sub") != std::vector<std::string>{"three.txt", "two.bin"}) return "a stray file in sub";
    return "";
  };
  Sweep(command, prepare, check, {"ENOSPC", "EIO"});
  // A terminating signal in the middle of a file: the same.
  auto counts = CountFileCalls(command);
  for (const char* signal : {"SIGTERM", "SIGHUP", "SIGQUIT"}) {
    for (long n : {1L, counts["write"] / 2, counts["write"]}) {
      const std::string fault = "write:" + std::to_string(n) + ":" + signal;
      prepare();
      auto result = RunWithFault(command, fault);
      EXPECT_NE(result.exitCode, 0) << fault;
      EXPECT_EQ(check(result), "") << fault;
    }
  }
}

}  // namespace

// Each read of a reading command, and of a change of an existing archive,
// fails in turn: no run that met a read error ends with exit code 0, the
// archive is never changed by one, and a read error that stays (a bad disk)
// is said with the archive's name and the system's reason, exit code 3.
TEST(FaultSweep, AReadErrorIsNeverSuccess) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  TempDir dir;
  MakeInput(dir / "in");
  WriteFileBytes(dir / "in/new.txt", TextBytes(900, 4));
  for (const char* options : {"", "-s"}) {
    const std::string archive = dir / "a.rar";
    RunCommand("rm -f " + Q(archive));
    ASSERT_EQ(RunCommand(host_test::Program() + " a -q " + options + " -C " + Q(dir / "in") + " " + Q(archive) +
                         " one.txt sub").exitCode, 0);
    const auto original = ReadFileBytes(archive);
    const std::string a = Q(archive);
    const std::vector<std::string> commands = {
        "l " + a, "t " + a, "x -y -o " + Q(dir / "x") + " " + a, "e -y -o " + Q(dir / "e") + " " + a,
        "p " + a + " one.txt", "d " + a + " sub/three.txt", "a -q -y -C " + Q(dir / "in") + " " + a + " new.txt",
        "mkdir " + a + " docs"};
    long sweptReads = 0;
    for (const std::string& c : commands) {
      const std::string command = host_test::Program() + " " + c + " < /dev/null";
      const long reads = CountFileCalls(command)["read"];
      WriteFileBytes(archive, original);
      sweptReads += reads;
      for (long n = 1; n <= reads; n++) {
        const std::string fault = "read:" + std::to_string(n) + ":EIO";
        auto result = RunWithFault(command, fault);
        SCOPED_TRACE(std::string(options) + " " + c + " " + fault + "\n" + result.output);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.output.find("rarfmt: "), std::string::npos);
        EXPECT_EQ(ReadFileBytes(archive), original);
        WriteFileBytes(archive, original);
      }
      // From the first read of the archive's entries on, every read fails.
      auto result = RunWithFault(command, "read:4+:EIO");
      EXPECT_EQ(result.exitCode, 3) << c << "\n" << result.output;
      EXPECT_NE(result.output.find("rarfmt: " + archive + ": the archive cannot be read (Input/output error)"),
                std::string::npos) << c << "\n" << result.output;
      WriteFileBytes(archive, original);
    }
    EXPECT_GT(sweptReads, 50);
  }
}
