// One change of an archive at a time: the change lock, through the exports.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "update/tests/change_harness.h"

namespace {

using change_test::AddFiles;
using change_test::ChangeOptions;
using change_test::DeleteEntries;
using change_test::EntryNames;
using change_test::ReadLayout;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// What the warning callback saw while a change waited.
struct WaitLog {
  std::vector<int32_t> codes;
  std::chrono::steady_clock::time_point start;
  double stillWaitingAfter = -1;  // seconds
  int32_t answerBusy = 0;         // the answer to kWarningArchiveBusy
  intptr_t heldLock = -1;         // released when told the wait goes on
};

int32_t RARFMT_CALL LogWarning(HostValue host, int32_t code) {
  WaitLog& log = *reinterpret_cast<WaitLog*>(host);
  log.codes.push_back(code);
  if (code == kWarningArchiveBusy) return log.answerBusy;
  if (code == kWarningStillWaiting) {
    log.stillWaitingAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - log.start).count();
    ReleaseChangeLock(log.heldLock);
    log.heldLock = -1;
  }
  return 0;
}

// a.rar holds base.txt (and x.txt); in/ has a.txt and b.txt to add.
std::string MakeArchive(const TempDir& dir, int solid) {
  WriteFileBytes(dir / "in/base.txt", TextBytes(30000, 1));
  WriteFileBytes(dir / "in/x.txt", TextBytes(4000, 2));
  WriteFileBytes(dir / "in/a.txt", TextBytes(9000, 3));
  WriteFileBytes(dir / "in/b.txt", TextBytes(7000, 4));
  writer_test::WriteOptions w;
  w.inputPath = dir / "in";
  w.solid = solid;
  EXPECT_EQ(writer_test::WriteArchive(dir / "a.rar", {"base.txt", "x.txt"}, w), 0);
  return dir / "a.rar";
}

int AddWaiting(const std::string& archive, const std::string& name, const std::string& in, WaitLog* log) {
  log->start = std::chrono::steady_clock::now();
  InitArcFile(archive.c_str());
  SetSetWarningProc(reinterpret_cast<HostValue>(log), LogWarning);
  CompExtraFeatures features{};
  features.format = 5;
  features.dictionaryCode = dictionary_code::CodeOfKb(1024);
  features.type = 1;
  features.storePaths = 1;
  strncpy(features.inputPath, in.c_str(), sizeof features.inputPath - 1);
  SetCompExtraFeatures(&features);
  FileMaskList list = change_test::MaskList({name});
  CompressFileMaskListArc(&list);
  const int status = GetArchiveStatus();
  DoneFileMaskList(&list);
  DoneArcFile();
  // The warning callback outlives DoneArcFile: later changes must not call it.
  SetSetWarningProc(0, nullptr);
  return status;
}

TEST(ChangeLockTest, AHeldArchiveIsNotChangedWhenTheHostWillNotWait) {
  TempDir dir;
  const std::string archive = MakeArchive(dir, 0);
  const auto before = ReadFileBytes(archive);
  intptr_t lock = -1;
  int error = 0;
  ASSERT_EQ(TryLockForChange(archive.c_str(), &lock, &error), LockResult::taken);
  WaitLog log;
  log.answerBusy = 1;
  EXPECT_EQ(AddWaiting(archive, "a.txt", dir / "in", &log), kStatusArchiveBusy);
  EXPECT_EQ(log.codes, std::vector<int32_t>{kWarningArchiveBusy});
  EXPECT_EQ(ReadFileBytes(archive), before);
  EXPECT_EQ(change_test::DirectoryNames(dir.path()), (std::vector<std::string>{"a.rar", "in"}));
  // A reader is never held up.
  EXPECT_EQ(change_test::TestWithOurReader(archive), 0);
  ReleaseChangeLock(lock);
}

TEST(ChangeLockTest, AWaitingChangeIsToldAfterASecondAndThenGoesOn) {
  for (int solid : {0, 1}) {
    TempDir dir;
    const std::string archive = MakeArchive(dir, solid);
    WaitLog log;
    int error = 0;
    ASSERT_EQ(TryLockForChange(archive.c_str(), &log.heldLock, &error), LockResult::taken);
    EXPECT_EQ(AddWaiting(archive, "a.txt", dir / "in", &log), 0);
    EXPECT_EQ(log.codes, (std::vector<int32_t>{kWarningArchiveBusy, kWarningStillWaiting}));
    EXPECT_GE(log.stillWaitingAfter, 1.0);
    auto names = EntryNames(ReadLayout(archive));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "base.txt", "x.txt"}));
  }
}

// Two processes change one archive through the plug-in at the same moment:
// both changes are in the archive afterwards, whichever came first.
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
        for (int i = 0; i < 2; i++) {
          children[i] = fork();
          ASSERT_GE(children[i], 0);
          // The status leaves in the exit code: 0, or the first failure's 8 low bits (never 0).
          if (children[i] == 0) {
            const int status = run(i == 0);
            _exit(status == 0 ? 0 : (status & 0xFF) == 0 ? 1 : status & 0xFF);
          }
        }
        for (pid_t child : children) {
          int wstatus = 0;
          ASSERT_EQ(waitpid(child, &wstatus, 0), child);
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
