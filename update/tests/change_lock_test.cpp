// One change of an archive at a time: the change lock, through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "update/tests/change_harness.h"
#include "update/tests/change_lock_harness.h"

namespace {

using change_lock_test::MakeArchive;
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
  // Stays -1 if the second warning never comes, which fails the check for at least 1.0.
  double stillWaitingAfter = -1;  // seconds
  int32_t answerBusy = 0;         // the answer to kWarningArchiveBusy
  intptr_t heldLock = -1;         // released when told the wait goes on
};

// The host value carries the WaitLog through the plug-in, so the callback needs no globals. For
// the busy warning a nonzero answer refuses the wait and 0 lets it go on.
int32_t RARFMT_CALL LogWarning(HostValue host, int32_t code) {
  WaitLog& log = *reinterpret_cast<WaitLog*>(host);
  log.codes.push_back(code);
  if (code == kWarningArchiveBusy) return log.answerBusy;
  if (code == kWarningStillWaiting) {
    log.stillWaitingAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - log.start).count();
    // The test is itself blocked inside the compress call at this point, so the lock it holds can
    // only be given up from here. Without this the change would have nothing to wait for.
    ReleaseChangeLock(log.heldLock);
    log.heldLock = -1;
  }
  return 0;
}


// Makes one add through the exports, from opening the archive to closing it, and returns its
// status. The clock starts before the archive is opened, so the measured wait includes the set-up.
int AddWaiting(const std::string& archive, const std::string& name, const std::string& in, WaitLog* log) {
  log->start = std::chrono::steady_clock::now();
  InitArcFile(archive.c_str());
  SetSetWarningProc(reinterpret_cast<HostValue>(log), LogWarning);
  CompExtraFeatures features{};
  features.format = 5;
  features.dictionaryCode = dictionary_code::CodeOfKb(1024);
  features.type = 1;
  features.storePaths = 1;
  // Copies at most one byte less than the field holds; the zeroed struct supplies the terminator
  // for a path that is cut.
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

// The test holds the lock itself, so a holder in the same process has to block the change too. The
// refusal must leave the archive's bytes as they were.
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
  // One code only: after the refusal the change ends without reaching the second warning.
  EXPECT_EQ(log.codes, std::vector<int32_t>{kWarningArchiveBusy});
  EXPECT_EQ(ReadFileBytes(archive), before);
  // The directory lists just the archive and the input, so the refused change left no temporary
  // file behind.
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
    // Only the lower bound is checked, so a slow machine does not fail the test.
    EXPECT_GE(log.stillWaitingAfter, 1.0);
    auto names = EntryNames(ReadLayout(archive));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "base.txt", "x.txt"}));
  }
}

}  // namespace
