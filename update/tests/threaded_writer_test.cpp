// Entries compressed on worker threads: the archive, and every host callback
// with its arguments, are the same as on one thread; a cancel or a failure
// in the middle leaves no archive behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "format/entry_workers.h"
#include "testing/fault_injection.h"
#include "update/tests/writer_harness.h"

namespace {

using testing_support::FileExists;
using testing_support::TempDir;
using writer_test::BuildCorpus;
using writer_test::WriteArchive;
using writer_test::WriteOptions;

// Everything the host is told, in order.
struct CallLog {
  std::vector<std::string> calls;
  int cancelAt = 0;  // the progress call that answers cancel; 0: none
  int progressCalls = 0;
};

int32_t RARFMT_CALL LogName(HostValue host, const char* from, const char* to) {
  reinterpret_cast<CallLog*>(host)->calls.push_back(std::string("name ") + from + " " + to);
  return 1;
}

int32_t RARFMT_CALL LogProgress(HostValue host, int32_t percent, int32_t count) {
  auto* log = reinterpret_cast<CallLog*>(host);
  log->calls.push_back("progress " + std::to_string(percent) + " " + std::to_string(count));
  return ++log->progressCalls == log->cancelAt ? 0 : 1;
}

int32_t RARFMT_CALL LogSkip(HostValue host, const char* name) {
  reinterpret_cast<CallLog*>(host)->calls.push_back(std::string("skip ") + name);
  return 1;
}

struct Written {
  int status;
  std::vector<uint8_t> bytes;
  CallLog log;
};

// The entry workers' limit for one write; afterwards the default again.
struct WorkerLimit {
  explicit WorkerLimit(int count) { SetEntryWorkerLimit(count); }
  ~WorkerLimit() { SetEntryWorkerLimit(0); }
  WorkerLimit(const WorkerLimit&) = delete;
  WorkerLimit& operator=(const WorkerLimit&) = delete;
};

Written WriteWith(int workers, const std::string& archive, const std::vector<std::string>& masks, WriteOptions o,
                  int cancelAt = 0) {
  Written w{};
  w.log.cancelAt = cancelAt;
  o.fileName = LogName;
  o.progress = LogProgress;
  o.skipFile = LogSkip;
  o.host = reinterpret_cast<HostValue>(&w.log);
  {
    const WorkerLimit limit(workers);
    w.status = WriteArchive(archive, masks, o);
  }
  if (FileExists(archive)) w.bytes = testing_support::ReadFileBytes(archive);
  return w;
}

using Case = writer_test::SettingCase;

class ThreadedWriterTest : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedWriterTest, SameArchiveAndCallsOnAnyNumberOfThreads) {
  const auto [format, dictionary, type, encrypted] = GetParam();
  TempDir dir;
  auto corpus = BuildCorpus(dir / "in");
  corpus.masks.push_back("missing.txt");  // goes through the skip-file question
  WriteOptions o;
  o.format = format;
  o.dictionaryKb = dictionary;
  o.type = type;
  o.inputPath = dir / "in";
  if (encrypted) o.password = "pass word";
  const Written one = WriteWith(1, dir / "one.rar", corpus.masks, o);
  ASSERT_EQ(one.status, 0) << ::testing::PrintToString(one.log.calls);
  for (int workers : {0, 3}) {
    const Written many = WriteWith(workers, dir / ("many" + std::to_string(workers) + ".rar"), corpus.masks, o);
    ASSERT_EQ(many.status, 0) << workers;
    EXPECT_TRUE(many.bytes == one.bytes) << workers;
    EXPECT_EQ(many.log.calls, one.log.calls) << workers;
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int dictionary : {64, 128, 256, 512, 1024})
    for (int type = 0; type <= 4; type++) cases.emplace_back(5, dictionary, type, false);
  for (int type = 0; type <= 4; type++) cases.emplace_back(4, 64, type, false);
  for (int dictionary : {64, 1024}) cases.emplace_back(5, dictionary, 1, true);
  cases.emplace_back(4, 64, 3, true);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(NonSolid, ThreadedWriterTest, ::testing::ValuesIn(Cases()), writer_test::SettingCaseName);

// Many files, so that workers are busy ahead of the writer when the cancel
// or the failure comes.
std::vector<std::string> ManyFiles(const std::string& root) {
  std::vector<std::string> masks;
  for (uint32_t i = 0; i < 24; i++) {
    char name[32];
    snprintf(name, sizeof name, "f%u.txt", i);
    testing_support::WriteFileBytes(root + "/" + name, testing_support::TextBytes(300000, i % 5));
    masks.push_back(name);
  }
  return masks;
}

TEST(ThreadedWriterTest, CancelStopsEveryWorkerAndLeavesNoFile) {
  for (int format : {5, 4}) {
    TempDir dir;
    auto masks = ManyFiles(dir / "in");
    WriteOptions o;
    o.format = format;
    o.dictionaryKb = format == 5 ? 1024 : 64;
    o.inputPath = dir / "in";
    const Written full = WriteWith(4, dir / "count.rar", masks, o);
    ASSERT_EQ(full.status, 0);
    ASSERT_GT(full.log.progressCalls, 10);
    for (int at : {1, full.log.progressCalls / 3, full.log.progressCalls - 1}) {
      const Written one = WriteWith(1, dir / "one.rar", masks, o, at);
      const Written many = WriteWith(4, dir / "a.rar", masks, o, at);
      EXPECT_EQ(many.status, 2926) << format << " " << at;
      EXPECT_FALSE(FileExists(dir / "a.rar"));
      // The host hears the same up to its answer.
      EXPECT_EQ(many.log.calls, one.log.calls) << format << " " << at;
    }
    EXPECT_EQ(testing_support::ListDirectory(dir.path()), (std::vector<std::string>{"count.rar", "in"}));
  }
}

// A read that fails while the workers are busy, early or late in the run:
// the write fails and leaves neither the archive nor a temporary file.
TEST(ThreadedWriterTest, ReadFailureMidRunLeavesNoFile) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty()) << "fault_shim.so is built with the tests";
  TempDir dir;
  auto masks = ManyFiles(dir / "in");
  std::string command = "'" + testing_support::BinDir() + "/rarfmt' a -C '" + std::string(dir / "in") + "' '" +
                        std::string(dir / "out.rar") + "'";
  for (const std::string& mask : masks) command += " " + mask;
  auto counts = testing_support::CountFileCalls(command);
  ASSERT_GT(counts["read"], 40);
  std::filesystem::remove(dir / "out.rar");
  for (long n : {3L, counts["read"] / 3, counts["read"] * 2 / 3, counts["read"] - 2}) {
    auto result = testing_support::RunWithFault(command, "read:" + std::to_string(n) + ":EIO");
    EXPECT_NE(result.exitCode, 0) << n << "\n" << result.output;
    EXPECT_EQ(testing_support::ListDirectory(dir.path()), std::vector<std::string>{"in"}) << n;
  }
}

}  // namespace
