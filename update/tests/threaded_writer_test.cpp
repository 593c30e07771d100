// Entries compressed on worker threads, and the blocks of a solid chain
// coded on a second thread behind its parser: the archive, and every host
// callback with its arguments, are the same as on one thread; a cancel or a
// failure in the middle leaves no archive behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "compress/block_pipeline.h"
#include "format/entry_workers.h"
#include "platform/platform.h"
#include "testing/fault_injection.h"
#include "testing/plugin_context.h"
#include "testing/writer_settings.h"
#include "update/tests/change_harness.h"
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
  explicit WorkerLimit(int count) { PluginContext().workerLimit = count; }
  ~WorkerLimit() { PluginContext().workerLimit = 0; }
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

// The writer's corpus (and a missing file, which goes through the skip-file
// question) on one thread and with each of the thread limits: the same
// archive and the same calls. Answers how many blocks each limit coded on
// second threads.
std::vector<int64_t> ExpectSameOnAnyNumberOfThreads(WriteOptions o, const std::vector<int>& limits) {
  TempDir dir;
  auto corpus = BuildCorpus(dir / "in");
  corpus.masks.push_back("missing.txt");
  o.inputPath = dir / "in";
  const int64_t before = PluginContext().blocksCodedBehind;
  const Written one = WriteWith(1, dir / "one.rar", corpus.masks, o);
  EXPECT_EQ(one.status, 0) << ::testing::PrintToString(one.log.calls);
  std::vector<int64_t> behind{PluginContext().blocksCodedBehind - before};
  for (int workers : limits) {
    const int64_t start = PluginContext().blocksCodedBehind;
    const Written many = WriteWith(workers, dir / ("many" + std::to_string(workers) + ".rar"), corpus.masks, o);
    behind.push_back(PluginContext().blocksCodedBehind - start);
    EXPECT_EQ(many.status, 0) << workers;
    EXPECT_TRUE(many.bytes == one.bytes) << workers;
    EXPECT_EQ(many.log.calls, one.log.calls) << workers;
  }
  return behind;
}

class ThreadedWriterTest : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedWriterTest, SameArchiveAndCallsOnAnyNumberOfThreads) {
  const auto [format, dictionary, type, encrypted] = GetParam();
  WriteOptions o;
  o.format = format;
  o.dictionaryKb = dictionary;
  o.type = type;
  if (encrypted) o.password = "pass word";
  ExpectSameOnAnyNumberOfThreads(o, {0, 3});
}

// Solid archives: with a thread to spare the hash-chain parsers' full blocks
// are coded on it; with one, or for the optimal parser and RAR 1.5 data,
// never.
class ThreadedSolidWriterTest : public ::testing::TestWithParam<writer_settings::Setting> {};

TEST_P(ThreadedSolidWriterTest, SameArchiveAndCallsWithTheBlockEncoderOnASecondThread) {
  const writer_settings::Setting& s = GetParam();
  WriteOptions o;
  o.format = s.format;
  o.dictionaryKb = s.dictionaryKb;
  o.type = s.type;
  o.solid = 1;
  o.multimedia = s.multimedia ? 1 : 0;
  if (s.encrypted) o.password = "pass word";
  const std::vector<int64_t> behind = ExpectSameOnAnyNumberOfThreads(o, {2});
  EXPECT_EQ(behind[0], 0) << "one thread";
  const bool parsedByChains = s.format == 5 && s.type != 0 && !writer_settings::IsStrongest(s);
  if (parsedByChains)
    EXPECT_GT(behind[1], 10) << "the big file's blocks";
  else
    EXPECT_EQ(behind[1], 0);
}

std::string SolidSettingName(const ::testing::TestParamInfo<writer_settings::Setting>& info) {
  return writer_settings::Name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Solid, ThreadedSolidWriterTest,
                         ::testing::ValuesIn(writer_settings::Select([](const writer_settings::Setting& s) {
                           return s.solid && s.status == 0;
                         })),
                         SolidSettingName);

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int dictionary : {64, 128, 256, 512, 1024})
    for (int type = 0; type <= 4; type++) cases.emplace_back(5, dictionary, type, false);
  for (int type = 0; type <= 4; type++) cases.emplace_back(4, 64, type, false);
  for (int dictionary : {64, 1024}) cases.emplace_back(5, dictionary, 1, true);
  cases.emplace_back(4, 64, 3, true);
  for (int type = 0; type <= 5; type++) cases.emplace_back(6, 4096, type, false);
  cases.emplace_back(6, 128, 2, false);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(NonSolid, ThreadedWriterTest, ::testing::ValuesIn(Cases()), writer_test::SettingCaseName);

// Files added to an archive that is not solid are coded on the workers
// too: the archive, and what the host hears, as on one thread.
TEST(ThreadedWriterTest, AddingToAnArchiveIsTheSameOnAnyNumberOfThreads) {
  TempDir dir;
  const writer_test::Corpus corpus = BuildCorpus(dir / "in");
  const std::vector<std::string> first(corpus.masks.begin(), corpus.masks.begin() + 4);
  const std::vector<std::string> added(corpus.masks.begin() + 4, corpus.masks.end());
  for (int format : {5, 4}) {
    WriteOptions o;
    o.format = format;
    o.dictionaryKb = format == 5 ? 1024 : 64;
    o.inputPath = dir / "in";
    std::filesystem::remove(dir / "start.rar");
    ASSERT_EQ(WriteWith(1, dir / "start.rar", first, o).status, 0);
    std::vector<uint8_t> archives[2];
    std::vector<std::string> calls[2];
    const int64_t replayedBefore = PluginContext().workerEntries;
    for (int run = 0; run < 2; run++) {
      const std::string archive = dir / ("added" + std::to_string(run) + ".rar");
      std::filesystem::copy_file(dir / "start.rar", archive, std::filesystem::copy_options::overwrite_existing);
      CallLog log;
      change_test::ChangeOptions c;
      c.format = o.format;
      c.dictionaryKb = o.dictionaryKb;
      c.inputPath = o.inputPath;
      c.fileName = LogName;
      c.progress = LogProgress;
      c.skipFile = LogSkip;
      c.host = reinterpret_cast<HostValue>(&log);
      const WorkerLimit limit(run == 0 ? 1 : 4);
      ASSERT_EQ(change_test::AddFiles(archive, added, c), 0) << format;
      archives[run] = testing_support::ReadFileBytes(archive);
      calls[run] = log.calls;
    }
    EXPECT_GT(PluginContext().workerEntries, replayedBefore) << "the workers coded the new entries";
    EXPECT_EQ(archives[1], archives[0]) << format;
    EXPECT_EQ(calls[1], calls[0]) << format;
    EXPECT_EQ(testing_support::OracleVerify(dir / "added1.rar", dir / "in").exitCode, 0) << format;
  }
}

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

// Separate entries in both formats and with the optimal parser (which
// reports its progress on its own), and a solid RAR 2.0 chain.
TEST(ThreadedWriterTest, CancelStopsEveryWorkerAndLeavesNoFile) {
  struct CancelCase {
    int format, type, solid;
  };
  for (auto [format, type, solid] : {CancelCase{5, 1, 0}, CancelCase{4, 1, 0}, CancelCase{5, 4, 0}, CancelCase{5, 1, 1},
                                    CancelCase{6, 1, 0}, CancelCase{6, 3, 1}}) {
    TempDir dir;
    auto masks = ManyFiles(dir / "in");
    WriteOptions o;
    o.format = format;
    o.dictionaryKb = format == 5 ? 1024 : format == 6 ? 4096 : 64;
    o.type = type;
    o.solid = solid;
    o.inputPath = dir / "in";
    const Written full = WriteWith(4, dir / "count.rar", masks, o);
    ASSERT_EQ(full.status, 0);
    ASSERT_GT(full.log.progressCalls, 10);
    for (int at : {1, full.log.progressCalls / 3, full.log.progressCalls - 1}) {
      const Written one = WriteWith(1, dir / "one.rar", masks, o, at);
      const Written many = WriteWith(4, dir / "a.rar", masks, o, at);
      EXPECT_EQ(many.status, 2926) << format << " " << solid << " " << at;
      EXPECT_FALSE(FileExists(dir / "a.rar"));
      // The host hears the same up to its answer.
      EXPECT_EQ(many.log.calls, one.log.calls) << format << " " << solid << " " << at;
    }
    EXPECT_EQ(testing_support::ListDirectory(dir.path()), (std::vector<std::string>{"count.rar", "in"}));
  }
}

// A file that a worker codes is opened and described there only: the
// writer takes the worker's look at it, and its open file for a file that
// is stored after all (one that grew, or whose first megabyte did not
// compress). The same opens as on one processor, and the same archive.
TEST(ThreadedWriterTest, EachFileIsOpenedOnceOnAnyNumberOfThreads) {
  if (CountUsableProcessors() < 2) GTEST_SKIP() << "one processor: no workers";
  TempDir dir;
  auto masks = ManyFiles(dir / "in");
  testing_support::WriteFileBytes(dir / "in/noise.dat", testing_support::RandomBytes(1500000, 7));
  testing_support::WriteFileBytes(dir / "in/pair.bin", {0x00, 0xFF});
  testing_support::WriteFileBytes(dir / "in/empty.txt", {});
  for (const char* name : {"noise.dat", "pair.bin", "empty.txt"}) masks.insert(masks.begin() + 3, name);
  for (const char* options : {"", "-f 4"}) {
    std::string command = "'" + testing_support::BinDir() + "/rarfmt' a -q " + options + " -C '" +
                          std::string(dir / "in") + "' '" + std::string(dir / "out.rar") + "'";
    for (const std::string& mask : masks) command += " " + mask;
    std::vector<uint8_t> archives[2];
    long opens[2] = {0, 0};
    for (int run = 0; run < 2; run++) {
      std::filesystem::remove(dir / "out.rar");
      opens[run] = testing_support::CountFileCalls((run == 0 ? "taskset -c 0 " : "") + command)["open"];
      archives[run] = testing_support::ReadFileBytes(dir / "out.rar");
    }
    EXPECT_GT(opens[0], static_cast<long>(masks.size())) << options;
    EXPECT_EQ(opens[1], opens[0]) << options;
    EXPECT_TRUE(archives[1] == archives[0]) << options;
    EXPECT_EQ(testing_support::OracleVerify(dir / "out.rar", dir / "in").exitCode, 0) << options;
  }
}

// Behind a file that takes long, the workers code hundreds of files that
// are stored after all, each held open for the writer: at most so many are
// held at once, the others wait, and the archive and the calls are the
// same as on one thread.
TEST(ThreadedWriterTest, FilesHeldOpenForTheWriterAreBounded) {
  TempDir dir;
  std::vector<std::string> masks{"slow.txt"};
  testing_support::WriteFileBytes(dir / "in/slow.txt", testing_support::TextBytes(6000000, 3));
  for (uint32_t i = 0; i < 400; i++) {
    char name[32];
    snprintf(name, sizeof name, "noise%03u.bin", i);
    testing_support::WriteFileBytes(dir / "in/" + name, testing_support::RandomBytes(64 + i % 7, i));
    masks.push_back(name);
  }
  WriteOptions o;
  o.inputPath = dir / "in";
  const Written one = WriteWith(1, dir / "one.rar", masks, o);
  ASSERT_EQ(one.status, 0);
  const Written many = WriteWith(4, dir / "many.rar", masks, o);
  EXPECT_EQ(many.status, 0);
  EXPECT_TRUE(many.bytes == one.bytes);
  EXPECT_EQ(many.log.calls, one.log.calls);
  EXPECT_EQ(testing_support::OracleVerify(dir / "many.rar", dir / "in").exitCode, 0);
}

// A read or a write that fails while the workers (or the solid chain's
// second thread) are busy, early or late in the run: the write fails and
// leaves neither the archive nor a temporary file.
TEST(ThreadedWriterTest, ReadOrWriteFailureMidRunLeavesNoFile) {
  ASSERT_FALSE(testing_support::FaultShimPath().empty()) << "fault_shim.so is built with the tests";
  TempDir dir;
  auto masks = ManyFiles(dir / "in");
  struct FailureCase {
    const char* options;
    const char* kind;
    const char* error;
  };
  for (const FailureCase& c : {FailureCase{"", "read", "EIO"}, FailureCase{"-s", "read", "EIO"},
                               FailureCase{"", "write", "ENOSPC"}, FailureCase{"-s", "write", "ENOSPC"}}) {
    std::string command = "'" + testing_support::BinDir() + "/rarfmt' a " + c.options + " -C '" +
                          std::string(dir / "in") + "' '" + std::string(dir / "out.rar") + "'";
    for (const std::string& mask : masks) command += " " + mask;
    auto counts = testing_support::CountFileCalls(command);
    ASSERT_GT(counts[c.kind], 40) << c.options << " " << c.kind;
    std::filesystem::remove(dir / "out.rar");
    for (long n : {3L, counts[c.kind] / 3, counts[c.kind] * 2 / 3, counts[c.kind] - 2}) {
      auto result = testing_support::RunWithFault(command, std::string(c.kind) + ":" + std::to_string(n) + ":" + c.error);
      EXPECT_NE(result.exitCode, 0) << c.options << " " << c.kind << " " << n << "\n" << result.output;
      EXPECT_EQ(testing_support::ListDirectory(dir.path()), std::vector<std::string>{"in"})
          << c.options << " " << c.kind << " " << n;
    }
  }
}

}  // namespace
