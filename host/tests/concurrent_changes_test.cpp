// Changes of one archive from several processes at once: each waits for the
// one before, so every change is in the archive afterwards; --no-wait gives
// up at once instead; readers are never held up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <set>
#include <sstream>
#include <string>

#include "host/tests/host_command.h"
#include "testing/fault_injection.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
using testing_support::WriteFileText;

std::string Rarfmt(const std::string& arguments) { return host_test::Program() + " " + arguments; }

// dir/a.rar holds base.txt and x.txt; a.txt and b.txt wait beside it.
std::string MakeArchive(const TempDir& dir, const std::string& options) {
  WriteFileBytes(dir / "base.txt", TextBytes(40000, 1));
  WriteFileBytes(dir / "x.txt", TextBytes(3000, 2));
  WriteFileBytes(dir / "a.txt", TextBytes(12000, 3));
  WriteFileBytes(dir / "b.txt", TextBytes(8000, 4));
  const std::string archive = dir / "a.rar";
  EXPECT_EQ(RunCommand(Rarfmt("a -q " + options + " -C " + Q(dir.path()) + " " + Q(archive) + " base.txt x.txt")).exitCode, 0);
  return archive;
}

// The entry names of the listing, one per line, sorted.
std::string Names(const std::string& archive) {
  return RunCommand(Rarfmt("l " + Q(archive)) + " | grep -o '[a-z]*\\.txt$' | sort | tr '\\n' ' '").output;
}

TEST(ConcurrentChanges, TwoChangesAtOnceBothHappen) {
  struct Race {
    const char* second;
    const char* names;  // afterwards
  };
  // Deleting every entry the listing showed leaves what the other change added.
  const Race races[] = {{"a -q -y @A b.txt", "a.txt b.txt base.txt x.txt "},
                        {"d @A x.txt", "a.txt base.txt "},
                        {"d @A base.txt x.txt", "a.txt "}};
  for (const char* options : {"", "-s"}) {
    for (const Race& race : races) {
      TempDir dir;
      const std::string archive = MakeArchive(dir, options);
      const auto original = ReadFileBytes(archive);
      std::string second = race.second;
      second.replace(second.find("@A"), 2, Q(archive));
      const std::string first = Rarfmt("a -q -y -C " + Q(dir.path()) + " " + Q(archive) + " a.txt") + " < /dev/null";
      second = "cd " + Q(dir.path()) + " && " + Rarfmt(second) + " < /dev/null";
      for (int round = 0; round < 20; round++) {
        WriteFileBytes(archive, original);
        auto r = RunCommand("(" + first + ") & (" + second + ") & wait %1 && wait %2");
        SCOPED_TRACE(std::string(options) + " " + race.second + " round " + std::to_string(round));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_EQ(Names(archive), race.names);
      }
      EXPECT_EQ(RunCommand(Rarfmt("t " + Q(archive))).exitCode, 0);
    }
  }
}

// A change held just before it puts its new archive in place (stopped by
// the fault injector): a second change with --no-wait gives up with exit
// code 11 and changes nothing; one without waits, says so after a second,
// and goes on once the first has finished; a listing is not held up.
TEST(ConcurrentChanges, ASecondChangeWaitsOrGivesUp) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  TempDir dir;
  const std::string archive = MakeArchive(dir, "");
  const std::string held = testing_support::CommandWithFault(
      Rarfmt("a -q -y -C " + Q(dir.path()) + " " + Q(archive) + " a.txt"), "rename:1:SIGSTOP");
  const std::string script =
      held + " > " + Q(dir / "held.out") + " 2>&1 < /dev/null & P=$!\n"
      "while [ \"$(cut -d' ' -f3 /proc/$P/stat)\" != T ]; do sleep 0.01; done\n" +
      Rarfmt("a -q -y --no-wait -C " + Q(dir.path()) + " " + Q(archive) + " b.txt") + " < /dev/null; echo \"no-wait $?\"\n" +
      Rarfmt("d --no-wait " + Q(archive) + " x.txt") + " < /dev/null; echo \"no-wait $?\"\n" +
      Rarfmt("l " + Q(archive)) + " > /dev/null; echo \"list $?\"\n" +
      Rarfmt("a -q -y -C " + Q(dir.path()) + " " + Q(archive) + " b.txt") + " > " + Q(dir / "wait.out") +
      " 2>&1 < /dev/null & Q=$!\n"
      "sleep 1.5; kill -0 $Q && echo 'still waiting'\n"
      "kill -CONT $P; wait $P; echo \"held $?\"; wait $Q; echo \"waited $?\"; cat " + Q(dir / "wait.out") + "\n";
  auto r = RunCommand("(\n" + script + ")");
  EXPECT_NE(r.output.find("no-wait 11\nrarfmt: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("another change of the archive is under way"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("list 0\nstill waiting\nheld 0\nwaited 0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("another change of this archive is under way; waiting for it to end"), std::string::npos)
      << r.output;
  EXPECT_EQ(Names(archive), "a.txt b.txt base.txt x.txt ");
}

}  // namespace

namespace {

// A change of a 0600 archive held at several points (the fault injector
// stops it before a write or the final rename): the temporary archive beside
// it and every file of a solid rebuild's tree are never readable by others.
TEST(ConcurrentChanges, TemporaryFilesAreNeverWiderThanTheArchive) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  for (const char* options : {"", "-s"}) {
    TempDir dir;
    TempDir tmp;
    const std::string archive = MakeArchive(dir, options);
    ASSERT_EQ(chmod(archive.c_str(), 0600), 0);
    const std::string change = "env TMPDIR=" + Q(tmp.path()) + " " +
                               Rarfmt("a -q -y -C " + Q(dir.path()) + " " + Q(archive) + " a.txt b.txt") + " < /dev/null";
    const long writes = testing_support::CountFileCalls(change)["write"];
    ASSERT_EQ(chmod(archive.c_str(), 0600), 0);
    ASSERT_GE(writes, 1);
    std::set<std::string> points = {"write:1", "write:" + std::to_string((writes + 1) / 2),
                                    "write:" + std::to_string(writes), "rename:1"};
    for (const std::string& at : points) {
      // The modes of every temporary archive and rebuild file while it is held.
      const std::string script =
          testing_support::CommandWithFault(change, at + ":SIGSTOP") + " > /dev/null 2>&1 & P=$!\n"
          "while [ \"$(cut -d' ' -f3 /proc/$P/stat)\" != T ]; do sleep 0.01; done\n"
          "find " + Q(dir.path()) + " -name 'a.rar.*.tmp' -printf 'archive %m\\n'; find " + Q(tmp.path()) +
          " -type f -printf 'tree %m\\n'\n"
          "kill -CONT $P; wait $P; echo \"done $?\"\n";
      auto r = RunCommand("(\n" + script + ")");
      SCOPED_TRACE(std::string(options) + " " + at + "\n" + r.output);
      EXPECT_NE(r.output.find("done 0"), std::string::npos);
      std::istringstream lines(r.output);
      for (std::string kind, mode; lines >> kind >> mode;) {
        if (kind == "archive" || kind == "tree") {
          EXPECT_TRUE(mode == "600" || mode == "400" || mode == "200") << kind << " " << mode;
        }
      }
      struct stat st {};
      ASSERT_EQ(stat(archive.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
}

}  // namespace

namespace {

// A change killed before it replaced the archive leaves its temporary
// archive (and, solid, its rebuild tree); the next change of the archive
// removes them, and nothing else that only looks alike.
TEST(ConcurrentChanges, TheNextChangeRemovesWhatAKilledOneLeft) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  auto listing = [](const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const char* options : {"", "-s"}) {
    TempDir dir;
    TempDir tmp;
    const std::string archive = MakeArchive(dir, options);
    const auto original = testing_support::ReadFileBytes(archive);
    const std::string env = "env TMPDIR=" + Q(tmp.path()) + " ";
    const std::string change = env + Rarfmt("a -q -y -C " + Q(dir.path()) + " " + Q(archive) + " a.txt") + " < /dev/null";
    const long writes = testing_support::CountFileCalls(change)["write"];
    // Killed at its first write (solid: its tree is there) or at its last
    // (its temporary archive is written whole at the end).
    for (long n : std::set<long>{1L, writes}) {
      SCOPED_TRACE(std::string(options) + " killed at write " + std::to_string(n));
      WriteFileBytes(archive, original);
      auto killed = RunCommand(testing_support::CommandWithFault(change, "write:" + std::to_string(n) + ":SIGKILL"));
      ASSERT_NE(killed.exitCode, 0);
      EXPECT_EQ(testing_support::ReadFileBytes(archive), original);
      const size_t before = listing(dir.path()).size() + listing(tmp.path()).size();
      // Look-alikes that are not a killed change's own.
      const std::vector<std::string> decoys = {"a.rar.notmine.tmp", "a.rar.ABCDEFGH.tmpx", "b.rar.ABCDEFGH.tmp"};
      for (const std::string& d : decoys) WriteFileText(dir / d, "keep");
      const std::string live = "rarfmt-" + std::to_string(getpid()) + "-1";
      for (const std::string& d : {live, std::string("rarfmt-1-x"), std::string("12345")})
        std::filesystem::create_directories(tmp / (d + "/inside"));
      auto next = RunCommand(env + Rarfmt("a -q -y -C " + Q(dir.path()) + " " + Q(archive) + " b.txt") + " < /dev/null");
      ASSERT_EQ(next.exitCode, 0) << next.output;
      const std::vector<std::string> expected = {"a.rar", "a.rar.ABCDEFGH.tmpx", "a.rar.notmine.tmp", "a.txt",
                                                 "b.rar.ABCDEFGH.tmp", "b.txt", "base.txt", "x.txt"};
      EXPECT_EQ(listing(dir.path()), expected);
      EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{"12345", "rarfmt-1-x", live}));
      // Something was left by the killed change and is gone now.
      EXPECT_GT(before, 5u);  // a.rar and the four input files
      EXPECT_EQ(Names(archive), "b.txt base.txt x.txt ");
      for (const std::string& d : decoys) std::filesystem::remove(dir / d);
      RunCommand("rm -rf " + Q(tmp.path()) + "/*");
    }
  }
}

}  // namespace
