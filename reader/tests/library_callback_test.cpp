// The plug-in's answers to the reading library's requests.
#include "reader/library_callback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/context.h"
#include "interface/status.h"
#include "testing/test_support.h"

namespace {

struct Host {
  std::vector<std::pair<int32_t, int32_t>> progress;
  int32_t progressAnswer = 1;
  int32_t passwordAnswer = 1;
  int32_t passwordCalls = 0;
  std::string archiveFileName;
  int32_t diskCalls = 0;
};

// The host value is the address of the fixture's Host, put there by SetUp.
Host& Of(HostValue h) { return *reinterpret_cast<Host*>(h); }

int32_t RARFMT_CALL OnProgress(HostValue h, int32_t percent, int32_t bytes) {
  Of(h).progress.emplace_back(percent, bytes);
  return Of(h).progressAnswer;
}
// Writes seven bytes whatever the library's buffer holds. PasswordAnswers offers only four there,
// so this buffer has to be a larger one of the plug-in's own.
int32_t RARFMT_CALL OnPassword(HostValue h, char* buffer, const char* archive, int32_t) {
  Of(h).passwordCalls++;
  Of(h).archiveFileName = archive;
  strcpy(buffer, "sesame");
  return Of(h).passwordAnswer;
}
// Leaves the volume name as it was and answers 1, after which the missing volume is expected to
// end the run as cancelled.
int32_t RARFMT_CALL OnNextDisk(HostValue h, char*, int32_t, int32_t, int32_t) {
  Of(h).diskCalls++;
  return 1;
}

class LibraryCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostValue h = reinterpret_cast<HostValue>(&host);
    context.callbacks.progress = {h, OnProgress};
    context.callbacks.cryptKey = {h, OnPassword};
    context.callbacks.nextDisk = {h, OnNextDisk};
    // The directory part is there so that PasswordAnswers can check that the host is told the bare
    // file name.
    strcpy(context.archiveName, "\\sets\\arc.rar");
    StartLibraryRun(run);
  }

  // The data address is 0: the progress answer needs only the byte count.
  int Data(intptr_t bytes) { return AnswerLibrary(UCM_PROCESSDATA, User(), 0, bytes); }
  int Password(char* buffer, intptr_t size) {
    return AnswerLibrary(UCM_NEEDPASSWORD, User(), reinterpret_cast<RAR_LPARAM>(buffer), size);
  }

  RAR_LPARAM User() { return reinterpret_cast<RAR_LPARAM>(&run); }

  Host host;
  ArchiveContext context{};
  // Built from context, so it must be declared after it: members are constructed in order of
  // declaration.
  LibraryRun run{context};
};

// The percentage follows the running total, the second number is the block alone. The blocks add
// up to 1100 of 1000, so the last one would be 110 percent without the cap.
TEST_F(LibraryCallbackTest, PercentOfTheEntryCappedAt100) {
  StartEntryProgress(run, 1000);
  EXPECT_EQ(Data(250), 0);
  EXPECT_EQ(Data(250), 0);
  EXPECT_EQ(Data(600), 0);
  std::vector<std::pair<int32_t, int32_t>> expected = {{25, 250}, {50, 250}, {100, 600}};
  EXPECT_EQ(host.progress, expected);
}

// With no size to divide by, the block's byte count stands in for the percentage, also capped at
// 100.
TEST_F(LibraryCallbackTest, EmptyEntryShowsTheBlockSize) {
  StartEntryProgress(run, 0);
  Data(40);
  Data(4000);
  std::vector<std::pair<int32_t, int32_t>> expected = {{40, 40}, {100, 4000}};
  EXPECT_EQ(host.progress, expected);
}

// 1 GB of 6 GB is 16.67 percent, cut to 16; 1 GB times 100 does not fit in 32 bits.
TEST_F(LibraryCallbackTest, LargeEntriesUse64BitArithmetic) {
  StartEntryProgress(run, uint64_t{6} << 30);  // 6 GB
  Data(1 << 30);
  ASSERT_EQ(host.progress.size(), 1u);
  EXPECT_EQ(host.progress[0].first, 16);
}

TEST_F(LibraryCallbackTest, CancelStopsTheRunWithoutAskingAgain) {
  host.progressAnswer = 0;
  StartEntryProgress(run, 100);
  EXPECT_EQ(Data(10), -1);
  EXPECT_EQ(context.archiveStatus, status::cancelled);
  char buffer[64] = {};
  EXPECT_EQ(Password(buffer, sizeof buffer), -1);
  EXPECT_EQ(host.passwordCalls, 0);
  // A new run forgets the cancellation, so the host is asked again and its password accepted.
  StartLibraryRun(run);
  EXPECT_EQ(Password(buffer, sizeof buffer), 0);
}

TEST_F(LibraryCallbackTest, PasswordAnswers) {
  strcpy(context.writePassword, "for writing");
  char buffer[4] = {};
  EXPECT_EQ(Password(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "ses");                   // cut to the library's buffer
  EXPECT_STREQ(context.readPassword, "sesame");  // kept whole
  EXPECT_STREQ(context.writePassword, "for writing") << "a later write enciphers as the host chose";
  EXPECT_EQ(host.archiveFileName, "arc.rar");
  EXPECT_EQ(context.archiveStatus, 0);

  // Any stop is remembered by the run, hence the StartLibraryRun before each further question.
  host.passwordAnswer = 7;  // no password: stop, no status
  StartLibraryRun(run);
  EXPECT_EQ(Password(buffer, sizeof buffer), -1);
  EXPECT_EQ(context.archiveStatus, 0);

  host.passwordAnswer = 0;  // cancel
  StartLibraryRun(run);
  EXPECT_EQ(Password(buffer, sizeof buffer), -1);
  EXPECT_EQ(context.archiveStatus, status::cancelled);

  context.archiveStatus = 0;
  context.callbacks.cryptKey.proc = nullptr;
  StartLibraryRun(run);
  EXPECT_EQ(Password(buffer, sizeof buffer), -1);
  // Three answers were fetched from the host: 1, 7 and 0. The last request had no callback to
  // call.
  EXPECT_EQ(host.passwordCalls, 3);
}

TEST_F(LibraryCallbackTest, ExistingVolumeIsNotAskedFor) {
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "arc.part2.rar", "x");
  // The library passes a writable name buffer of this capacity, so the test does the same instead
  // of passing a literal.
  char name[RAR_NAME_CAPACITY];
  snprintf(name, sizeof name, "%s", (dir / "arc.part2.rar").c_str());
  EXPECT_EQ(AnswerLibrary(UCM_CHANGEVOLUME, User(), reinterpret_cast<RAR_LPARAM>(name), RAR_VOL_ASK), 0);
  EXPECT_EQ(AnswerLibrary(UCM_CHANGEVOLUME, User(), reinterpret_cast<RAR_LPARAM>(name), RAR_VOL_NOTIFY), 0);
  EXPECT_EQ(host.diskCalls, 0);
  // This volume was not written, so the host is asked, once.
  snprintf(name, sizeof name, "%s", (dir / "arc.part3.rar").c_str());
  EXPECT_EQ(AnswerLibrary(UCM_CHANGEVOLUME, User(), reinterpret_cast<RAR_LPARAM>(name), RAR_VOL_ASK), -1);
  EXPECT_EQ(host.diskCalls, 1);
  EXPECT_EQ(context.archiveStatus, status::cancelled);
}

// An unknown message must answer 0, since -1 would stop the library.
TEST_F(LibraryCallbackTest, OtherMessagesGoOn) { EXPECT_EQ(AnswerLibrary(77, User(), 0, 0), 0); }

}  // namespace
