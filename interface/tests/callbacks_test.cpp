/*
 * Checks how the core turns a host's callback answers into its own decisions and into the archive
 * status. Each test registers a small C callback together with a pointer to a local Host, calls
 * the core function, and then looks at the result, the status and what the callback recorded. Most
 * of them first call without a callback, because the default differs: progress goes on, replacing
 * is allowed, but skipping stops with an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "testing/test_context.h"
#include "testing/test_support.h"

using testing_support::TempDir;

namespace {

// Travels through the callbacks as their host value: the test sets answer, and the callbacks fill
// in calls or size.
struct Host {
  int32_t answer;
  int calls;
  uint64_t size;
};

int32_t RARFMT_CALL Progress(HostValue h, int32_t, int32_t) {
  auto* host = reinterpret_cast<Host*>(h);
  host->calls++;
  return host->answer;
}
int32_t RARFMT_CALL Replace(HostValue h, FileDescription*, FileDescription*) {
  auto* host = reinterpret_cast<Host*>(h);
  host->calls++;
  return host->answer;
}
int32_t RARFMT_CALL Skip(HostValue h, const char*) {
  auto* host = reinterpret_cast<Host*>(h);
  host->calls++;
  return host->answer;
}
// Puts the two halves together again: 0x123456789 arrives as high 1 and low 0x23456789.
int32_t RARFMT_CALL Signal(HostValue h, uint32_t low, uint32_t high, int32_t) {
  reinterpret_cast<Host*>(h)->size = static_cast<uint64_t>(high) << 32 | low;
  return 0;
}

class Callbacks : public ::testing::Test {
 protected:
  // Only the address of host is stored, so it must live as long as the callback may be called.
  template <typename Proc>
  static void Register(Callback<Proc>& callback, Host* host, Proc proc) {
    callback = {reinterpret_cast<HostValue>(host), proc};
  }
  ArchiveContext context = testing_support::FreshContext();
};

TEST_F(Callbacks, ProgressCancelSetsTheStatus) {
  EXPECT_TRUE(ReportProgress(context, 50, 10));  // not registered
  Host host{1, 0, 0};
  Register(context.callbacks.progress, &host, Progress);
  EXPECT_TRUE(ReportProgress(context, 50, 10));
  EXPECT_EQ(context.archiveStatus, 0);
  host.answer = 0;
  EXPECT_FALSE(ReportProgress(context, 60, 10));
  EXPECT_EQ(context.archiveStatus, status::cancelled);
  // Two, not three: the first report came before the callback was registered.
  EXPECT_EQ(host.calls, 2);
}

TEST_F(Callbacks, SignalPassesA64BitSize) {
  Host host{0, 0, 0};
  Register(context.callbacks.signal, &host, Signal);
  SignalHost(context, 0x123456789ull, 2);
  EXPECT_EQ(host.size, 0x123456789ull);
}

TEST_F(Callbacks, ReplaceAnswers) {
  // A real file is needed, since a replace answer also changes the attributes on disk.
  TempDir dir;
  testing_support::WriteFileText(dir / "f", "x");
  std::string name = dir / "f";
  FileDescription a{};
  FileDescription b{};
  EXPECT_EQ(AskHostToReplace(context, &a, &b, name.c_str()), kReplace);  // not registered
  Host host{0, 0, 0};
  Register(context.callbacks.okToReplace, &host, Replace);
  uint32_t attributes = 0;

  ChangeAttributes(name.c_str(), kAttrReadOnly);
  host.answer = 7;  // treated as replace, the attribute stays
  EXPECT_EQ(AskHostToReplace(context, &a, &b, name.c_str()), kReplace);
  QueryAttributes(name.c_str(), &attributes);
  // The mask leaves out other attribute bits that the platform may report for an ordinary file.
  EXPECT_EQ(attributes & (kAttrReadOnly | kAttrDirectory), kAttrReadOnly);
  host.answer = 0;  // replace: read-only cleared
  EXPECT_EQ(AskHostToReplace(context, &a, &b, name.c_str()), kReplace);
  QueryAttributes(name.c_str(), &attributes);
  EXPECT_EQ(attributes & (kAttrReadOnly | kAttrDirectory), 0u);
  host.answer = 1;
  EXPECT_EQ(AskHostToReplace(context, &a, &b, name.c_str()), kSkipFile);
  EXPECT_EQ(context.archiveStatus, 0);
  host.answer = 2;
  EXPECT_EQ(AskHostToReplace(context, &a, &b, name.c_str()), kCancelAll);
  EXPECT_EQ(context.archiveStatus, status::cancelled);
}

TEST_F(Callbacks, SkipAnswers) {
  EXPECT_EQ(AskHostToSkip(context, "gone.txt"), kStopWriting);  // not registered
  EXPECT_EQ(context.archiveStatus, status::fileError);
  // Cleared by hand, because the check after answer 3 expects that the callback path itself sets
  // no status.
  context.archiveStatus = 0;
  Host host{1, 0, 0};
  Register(context.callbacks.skipFile, &host, Skip);
  EXPECT_EQ(AskHostToSkip(context, "gone.txt"), kLeaveOut);
  host.answer = 3;
  // An answer outside the known ones stops the writing without a status, whereas 2 stops it as
  // cancelled.
  EXPECT_EQ(AskHostToSkip(context, "gone.txt"), kStopWriting);
  EXPECT_EQ(context.archiveStatus, 0);
  host.answer = 2;
  EXPECT_EQ(AskHostToSkip(context, "gone.txt"), kStopWriting);
  EXPECT_EQ(context.archiveStatus, status::cancelled);
}

}  // namespace
