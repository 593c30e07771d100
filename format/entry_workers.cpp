#include "format/entry_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "compress/block_pipeline.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "format/compress_entry.h"
#include "format/host_encoder.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxWorkers = 12;
constexpr size_t kAheadBudget = 64u << 20;  // coded data of the entries ahead
constexpr size_t kHeadBudget = 8u << 20;    // of the entry being written
constexpr size_t kJobsAheadPerWorker = 4;
// The worker of a solid chain runs ahead over names the writer passes
// quickly (directories, links, empty files) as well.
constexpr size_t kChainJobsAhead = 64;
constexpr size_t kChainWakeBytes = 1u << 20;

// One flush of the encoder: its bytes (none for the progress point before
// the last flush) and the input consumed by then.
struct Flush {
  std::vector<uint8_t> data;
  int32_t consumed;
  bool flush;
};

struct Job {
  std::string path;
  bool taken = false;
  bool done = false;
  bool usable = false;  // the worker coded the file (or is coding it)
  bool ahead = true;    // its data counts against the budget of those ahead
  bool lostData = false;  // a flush could not be kept (no memory)
  std::atomic<bool> dropped{false};
  std::deque<Flush> flushes;
  size_t buffered = 0;
  // The output state when the encoder finished.
  int32_t status = 0;
  uint32_t fileCrc = 0;
  int32_t consumedBytes = 0;
  int32_t grownFlag = 0;
  // A solid chain: whether the worker coded the file as the first of a
  // chain, and the job it coded before it in the same chain (-1: none).
  int chainStart = 1;
  long prevCoded = -1;
};

struct Pool {
  std::mutex mutex;
  // The writer waits on hostWake for the entry it writes (always
  // jobs[hostNext]); workers wait on jobWake for a job and on roomWake for
  // room in the budget. Each side wakes the other only for what it waits
  // for, and a job that becomes free wakes one worker, not every one.
  std::condition_variable hostWake;
  std::condition_variable jobWake;
  std::condition_variable roomWake;
  int budgetWaiters = 0;  // workers waiting for room
  std::vector<std::unique_ptr<Job>> jobs;
  size_t nextJob = 0;   // the next job a worker takes
  size_t hostNext = 0;  // the first job the writer has not passed
  size_t aheadBuffered = 0;
  size_t jobsAhead = 0;
  bool stopping = false;
  std::atomic<bool> cancel{false};
  std::vector<std::thread> threads;
  // What every worker's encoder is built for, taken from the host's.
  EncoderSettings settings{};
  EntryCoding coding{};
  // One worker codes the files of a solid chain in their order.
  bool chain = false;
  bool chainBroken = false;  // the worker met an entry the writer had passed
  long lastReplayed = -1;    // the job the writer replayed last
};

std::unique_ptr<Pool> pool;
int workerLimit = 0;

void Release(Pool& p, Job& job) {
  if (job.ahead) p.aheadBuffered -= job.buffered;
  job.ahead = false;
  job.flushes.clear();
  job.buffered = 0;
}

// Wakes the writer when job is the entry it waits for; the pool's mutex is held.
void WakeHostFor(Pool& p, const Job& job) {
  if (p.hostNext < p.jobs.size() && p.jobs[p.hostNext].get() == &job) p.hostWake.notify_one();
}

struct Delivery {
  Pool* pool;
  Job* job;
};

bool Cancelled(const Delivery& d) {
  return d.pool->cancel.load(std::memory_order_relaxed) || d.job->dropped.load(std::memory_order_relaxed);
}

void Deliver(const Delivery& d, const uint8_t* data, int32_t count, int32_t consumed) {
  Pool& p = *d.pool;
  Job& job = *d.job;
  const size_t size = static_cast<size_t>(std::max(count, 0));
  std::unique_lock<std::mutex> lock(p.mutex);
  auto full = [&] {
    if (!job.ahead) return job.buffered + size > kHeadBudget && job.buffered > 0;
    return p.aheadBuffered + size > kAheadBudget && p.aheadBuffered > 0;
  };
  if (full()) {
    p.budgetWaiters++;
    p.roomWake.wait(lock, [&] { return p.cancel.load() || job.dropped.load() || !full(); });
    p.budgetWaiters--;
  }
  if (p.cancel.load() || job.dropped.load() || job.lostData) return;
  try {
    Flush f{data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{}, consumed,
            data != nullptr};
    job.flushes.push_back(std::move(f));
  } catch (...) {
    // The entry cannot be whole: the worker stops, the writer fails it.
    job.lostData = true;
    job.dropped.store(true);
    WakeHostFor(p, job);
    return;
  }
  job.buffered += size;
  if (job.ahead) p.aheadBuffered += size;
  // The writer of a chain takes a file's data once it is whole, or in
  // pieces of a large one: a wake for every buffer would cost the worker
  // more than the writer gains.
  if (!p.chain || job.buffered >= kChainWakeBytes) WakeHostFor(p, job);
}

// A worker's sink: every flush is kept for the writer; a cancel or the
// writer dropping the entry stops the encoder.
int32_t KeepFlush(void* user, const uint8_t* data, int32_t count, int32_t consumed) {
  const Delivery& d = *static_cast<Delivery*>(user);
  Deliver(d, data, count, consumed);
  return Cancelled(d) ? status::cancelled : 0;
}

// Codes one file as the writer would code it at the start of a chain.
void RunJob(Pool& p, Job& job, Encoder& enc, Delivery& delivery, int32_t& status) {
  // Regular files only, as the writer's own look finds them.
  EntryStat entry{};
  InputFileFacts facts{};
  int error = 0;
  FileHandle input = OpenEntry(job.path.c_str(), context.followLinks != 0, &entry, &facts, &error);
  if (input == kInvalidHandle) return;
  // A file the 32-bit positions cannot reach the end of is the writer's to refuse.
  const int64_t size = facts.size <= INT32_MAX ? facts.size : -1;
  if (size > 0) {
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      job.usable = true;
      WakeHostFor(p, job);
    }
    delivery.job = &job;
    status = 0;
    EntryCoding coding = p.coding;
    coding.input = input;
    if (p.settings.archiveFormat == 4)
      CompressRar15Data(enc, coding, size, 1);
    else
      CompressData(enc, coding, size, 1);
    std::lock_guard<std::mutex> lock(p.mutex);
    job.status = status;
    job.fileCrc = enc.out->fileCrc;
    job.consumedBytes = enc.out->consumedBytes;
    job.grownFlag = enc.out->grownFlag;
  }
  FileClose(input);
}

// Where the worker of a solid chain stands.
struct ChainPoint {
  int start = 1;        // the next file begins a new chain
  long lastCoded = -1;  // the job coded last in this chain
  bool broken = false;  // the writer fails or goes its own way here: nothing more is coded
};

// The next name of a solid chain, taken as the writer takes it: one that
// is gone leaves the chain as it was; a link, a directory, an empty file
// and one that grew (it is stored) end it; a file that cannot be opened or
// measured ends the write.
void RunChainJob(Pool& p, Job& job, long index, Encoder& enc, Delivery& delivery, int32_t& status,
                 ChainPoint& chain) {
  EntryStat entry{};
  InputFileFacts facts{};
  int error = 0;
  FileHandle input = OpenEntry(job.path.c_str(), context.followLinks != 0, &entry, &facts, &error);
  if (input == kInvalidHandle) {
    if (error != 0) return;  // gone: the writer leaves it out
    if (entry.link || entry.directory)
      chain.start = 1;
    else
      chain.broken = true;  // neither file, link nor directory: the writer refuses it
    return;
  }
  // A file the 32-bit positions cannot reach the end of is the writer's to refuse.
  const int64_t size = facts.size <= INT32_MAX ? facts.size : -1;
  if (size <= 0) {
    if (size == 0)
      chain.start = 1;
    else
      chain.broken = true;
    FileClose(input);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (static_cast<size_t>(index) < p.hostNext) {
      // The writer found something else under this name.
      chain.broken = true;
      p.chainBroken = true;
      p.hostWake.notify_all();
    } else {
      job.usable = true;
      job.chainStart = chain.start;
      job.prevCoded = chain.lastCoded;
    }
  }
  if (!chain.broken) {
    delivery.job = &job;
    status = 0;
    EntryCoding coding = p.coding;
    coding.input = input;
    CompressData(enc, coding, size, chain.start);
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      job.status = status;
      job.fileCrc = enc.out->fileCrc;
      job.consumedBytes = enc.out->consumedBytes;
      job.grownFlag = enc.out->grownFlag;
    }
    chain.lastCoded = index;
    chain.start = enc.out->grownFlag != 0 ? 1 : 0;
    if (status != 0 || job.dropped.load()) chain.broken = true;
  }
  FileClose(input);
}

void RunWorker(Pool* p) {
  // The worker's own encoder, output and status.
  OutputState output{};
  int32_t status = 0;
  Delivery delivery{p, nullptr};
  const std::unique_ptr<Encoder> enc =
      CreateEncoder(p->settings, EncoderSink{KeepFlush, nullptr, &delivery}, &output, &status);
  // The chain's blocks are coded behind its parser as on the host's thread.
  if (enc && p->chain) EnableBlockPipeline(*enc);
  ChainPoint chain;
  for (;;) {
    std::unique_lock<std::mutex> lock(p->mutex);
    p->jobWake.wait(lock, [&] {
      // The thread count is complete once the pool's mutex is free.
      const size_t ahead = p->chain ? kChainJobsAhead : kJobsAheadPerWorker * p->threads.size();
      return p->stopping || (p->nextJob < p->jobs.size() && p->nextJob < p->hostNext + ahead);
    });
    if (p->stopping) break;
    const long index = static_cast<long>(p->nextJob);
    Job& job = *p->jobs[p->nextJob++];
    job.taken = true;
    lock.unlock();
    // Without an encoder of its own the worker only passes its jobs on. The
    // worker of a chain takes every name in turn, those the writer has
    // passed too, to know where the chain stands.
    if (!enc) {
      // nothing to code with
    } else if (p->chain) {
      if (!chain.broken) RunChainJob(*p, job, index, *enc, delivery, status, chain);
    } else if (!job.dropped.load()) {
      RunJob(*p, job, *enc, delivery, status);
    }
    lock.lock();
    job.done = true;
    WakeHostFor(*p, job);
  }
}

// The writer's side of one encoder flush, as FlushOutput does it. False
// once a failure stands.
bool WriteFlush(const Flush& f) {
  OutputState& out = context.output;
  out.consumedBytes = f.consumed;
  if (!f.flush) {
    if (context.archiveStatus == 0) ReportEntryProgress();
    return true;
  }
  if (context.archiveStatus != 0) return false;
  const int32_t length = static_cast<int32_t>(f.data.size());
  const bool written = length == 0 || ArchiveWrite(f.data.data(), length);
  if (written) out.packedSize += length;
  ReportEntryProgress();
  if (out.packedSize > out.unpackedSize) out.grownFlag = 1;
  if (!written) {
    SetStatus(status::shortWrite);
    return false;
  }
  return context.archiveStatus == 0;
}

void StartPool(const std::vector<std::string>& paths, bool chain) {
  const Encoder* host = HostEncoder();
  if (host == nullptr || StoresOnly() || host->optimal || paths.size() < 2) return;
  if (chain && host->settings.archiveFormat != 5) return;
  int count = std::min({EntryThreadCount(), kMaxWorkers, static_cast<int>(paths.size())});
  if (count < 2) return;
  if (chain) count = 1;
  auto p = std::make_unique<Pool>();
  for (size_t i = 0; i < paths.size(); i++) {
    auto job = std::make_unique<Job>();
    job->path = paths[i];
    p->jobs.push_back(std::move(job));
  }
  p->settings = host->settings;
  p->coding = HostEntryCoding();
  p->coding.input = kInvalidHandle;
  p->chain = chain;
  p->threads.reserve(static_cast<size_t>(count));
  pool = std::move(p);
  // The workers read the thread count: it is complete before they look.
  std::lock_guard<std::mutex> lock(pool->mutex);
  for (int i = 0; i < count; i++) pool->threads.emplace_back(RunWorker, pool.get());
}


}  // namespace

void SetEntryWorkerLimit(int count) { workerLimit = count; }

int EntryThreadCount() { return workerLimit > 0 ? workerLimit : CountUsableProcessors(); }

void StartEntryWorkers(const std::vector<std::string>& paths) {
  StopEntryWorkers();
  // Without memory or threads the writer codes every file itself.
  try {
    StartPool(paths, false);
  } catch (...) {
    StopEntryWorkers();
  }
}

void StartChainWorker(const std::vector<std::string>& paths) {
  StopEntryWorkers();
  try {
    StartPool(paths, true);
  } catch (...) {
    StopEntryWorkers();
  }
}

void StopEntryWorkers() {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stopping = true;
    pool->cancel.store(true);
    pool->hostWake.notify_all();
    pool->jobWake.notify_all();
    pool->roomWake.notify_all();
  }
  for (std::thread& t : pool->threads) t.join();
  pool.reset();
}

namespace {

// The writer cannot take the chain's next file from the worker: it saw
// another chain than the worker did (a name changed on the disk between
// their looks). It goes on alone, and the file begins a new chain.
bool LeaveChain(int& chainStart) {
  StopEntryWorkers();
  chainStart = 1;
  return false;
}

}  // namespace

bool ReplayEntryData(const char* path, int64_t size, int& chainStart) {
  if (!pool || (chainStart == 0 && !pool->chain)) return false;
  Pool& p = *pool;
  std::unique_lock<std::mutex> lock(p.mutex);
  size_t k = p.hostNext;
  while (k < p.jobs.size() && p.jobs[k]->path != path) k++;
  if (k == p.jobs.size()) {
    if (!p.chain) return false;
    lock.unlock();
    return LeaveChain(chainStart);
  }
  // The writer has passed the jobs before this one: as many jobs further
  // on may be taken. In a chain the worker still takes them in turn; one it
  // coded is a chain the writer did not see.
  const bool passed = p.hostNext < k;
  bool diverged = false;
  for (; p.hostNext < k; p.hostNext++) {
    Job& passedJob = *p.jobs[p.hostNext];
    if (!p.chain || passedJob.usable) passedJob.dropped.store(true);
    if (p.chain && passedJob.usable) diverged = true;
    Release(p, passedJob);
  }
  if (passed) p.jobWake.notify_all();
  Job& job = *p.jobs[k];
  // Now the entry being written: its data no longer counts as ahead, and
  // with the data passed over that leaves room.
  if (job.ahead) p.aheadBuffered -= job.buffered;
  job.ahead = false;
  if (p.budgetWaiters > 0) p.roomWake.notify_all();
  p.hostWake.wait(lock, [&] { return job.done || job.usable || p.chainBroken; });
  if (p.chain && (diverged || p.chainBroken || !job.usable || job.chainStart != chainStart ||
                  (chainStart == 0 && job.prevCoded != p.lastReplayed))) {
    job.dropped.store(true);
    lock.unlock();
    return LeaveChain(chainStart);
  }
  if (!job.usable) {
    p.hostNext = k + 1;
    p.jobWake.notify_one();
    return false;
  }

  OutputState& out = context.output;
  ResetEntryOutput(*HostEncoder());
  out.fileCrc = 0xFFFFFFFFu;
  out.unpackedSize = static_cast<int32_t>(size);
  bool writing = true;
  for (;;) {
    p.hostWake.wait(lock, [&] { return job.done || !job.flushes.empty(); });
    if (job.flushes.empty()) break;
    Flush f = std::move(job.flushes.front());
    job.flushes.pop_front();
    job.buffered -= f.data.size();
    if (p.budgetWaiters > 0) p.roomWake.notify_all();
    lock.unlock();
    if (writing) writing = WriteFlush(f);
    lock.lock();
    if (!writing) {
      // A cancel or a failure: the worker stops at its next flush.
      job.dropped.store(true);
      p.roomWake.notify_all();
    }
  }
  if (writing) {
    if (job.lostData) SetStatus(status::noMemory);
    if (job.status != 0) SetStatus(job.status);
    out.fileCrc = job.fileCrc;
    out.consumedBytes = job.consumedBytes;
    out.grownFlag = job.grownFlag;
  }
  Release(p, job);
  p.hostNext = k + 1;
  p.lastReplayed = static_cast<long>(k);
  if (p.budgetWaiters > 0) p.roomWake.notify_all();
  p.jobWake.notify_one();
  return true;
}
