// Two processes change one archive through the plug-in at once (POSIX:
// fork). Both changes are in the archive afterwards, whichever came first.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "update/tests/change_harness.h"
#include "update/tests/change_lock_harness.h"

namespace {

using change_lock_test::MakeArchive;
using change_test::AddFiles;
using change_test::ChangeOptions;
using change_test::DeleteEntries;
using change_test::EntryNames;
using change_test::ReadLayout;
using testing_support::TempDir;

// Each round forks two children that change the same fresh archive, waits for both, and then
// compares the entry names as sorted lists, so either order of the two changes passes. Two solid
// settings, two races and twenty rounds make 80 runs, because a single run may not make the
// changes overlap.
TEST(ChangeLockTest, TwoProcessesChangingOneArchiveLoseNothing) {
  struct Race {
    const char* second;  // the other process adds b.txt or deletes x.txt
    std::vector<std::string> left;
  };
  const Race races[] = {{"add", {"base.txt", "x.txt", "a.txt", "b.txt"}}, {"delete", {"base.txt", "a.txt"}}};
  for (int solid : {0, 1}) {
    for (const Race& race : races) {
      for (int round = 0; round < 20; round++) {
        TempDir dir;
        const std::string archive = MakeArchive(dir, solid);
        const std::string in = dir / "in";
        ChangeOptions o;
        o.inputPath = in;
        const std::string second = race.second;
        auto run = [&](bool first) -> int {
          if (first) return AddFiles(archive, {"a.txt"}, o);
          return second == "add" ? AddFiles(archive, {"b.txt"}, o) : DeleteEntries(archive, {"x.txt"}, o);
        };
        pid_t children[2];
        // Both children are started before either is waited for; a wait inside this loop would run
        // the changes one after the other.
        for (int i = 0; i < 2; i++) {
          children[i] = fork();
          ASSERT_GE(children[i], 0);
          // The status leaves in the exit code: 0, or the first failure's 8 low bits (never 0).
          if (children[i] == 0) {
            const int status = run(i == 0);
            // A status of 256 has low bits 0 and would pass for success, so it leaves as 1. _exit
            // also keeps the child from going on with the loop and from running the destructor of
            // dir, which the parent still uses.
            _exit(status == 0 ? 0 : (status & 0xFF) == 0 ? 1 : status & 0xFF);
          }
        }
        for (pid_t child : children) {
          int wstatus = 0;
          ASSERT_EQ(waitpid(child, &wstatus, 0), child);
          // The exit code below means something only for a child that ended by itself, so a signal
          // stops the test here.
          ASSERT_TRUE(WIFEXITED(wstatus)) << "signal " << WTERMSIG(wstatus);
          EXPECT_EQ(WEXITSTATUS(wstatus), 0) << race.second << " round " << round;
        }
        auto names = EntryNames(ReadLayout(archive));
        auto expected = race.left;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(names, expected) << "solid " << solid << " " << race.second << " round " << round;
        EXPECT_EQ(change_test::TestWithOurReader(archive), 0);
      }
    }
  }
}

}  // namespace
