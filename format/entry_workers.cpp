#include "format/entry_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "common/archive_format.h"
#include "compress/encoder.h"
#include "compress/entry_data.h"
#include "compress/rar5_data.h"
#include "compress/output.h"
#include "format/host_encoder.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxWorkers = 12;
constexpr size_t kAheadBudget = 64u << 20;  // coded data of the entries ahead
constexpr size_t kHeadBudget = 8u << 20;    // of the entry being written
// Jobs a worker may take past the one being written: enough that a file
// that takes long (the optimal parser on a large program) does not leave
// the others idle behind it. The coded data ahead is bounded by
// kAheadBudget, the files held open for the writer by kMaxHeldInputs.
constexpr size_t kJobsAheadPerWorker = 128;
constexpr int kMaxHeldInputs = 128;

// Coded data goes to the writer in batches: a worker gathers the flushes of
// its entry and hands them over at kBatchBytes or at the entry's end, so
// that the pool's lock is taken, and the writer woken, about once per file
// instead of once per flush.
constexpr size_t kBatchBytes = 256u << 10;
constexpr size_t kSpareBatches = 2 * kMaxWorkers;

// One call of the encoder's sink, in its order: a flush, whose bytes end
// at end inside its batch's data, with the input consumed by then (no bytes
// for the progress point before the last flush), or a progress report of
// the optimal parser.
enum class SinkCall : uint8_t { flush, progressPoint, parserProgress };
struct FlushMark {
  size_t end;
  int32_t consumed;  // a flush; the percent done for the parser's progress
  int32_t bytes;     // the parser's progress: bytes since its last report
  SinkCall call;
};

struct Batch {
  std::vector<uint8_t> data;
  std::vector<FlushMark> marks;
};

struct Job {
  std::string path;
  bool taken = false;
  bool looked = false;  // the worker opened (or described) the path
  bool done = false;
  bool usable = false;  // the worker coded the file (or is coding it)
  bool ahead = true;    // its data counts against the budget of those ahead
  bool lostData = false;  // a flush could not be kept (no memory)
  std::atomic<bool> dropped{false};
  std::deque<Batch> batches;
  size_t buffered = 0;
  // The output state when the encoder finished.
  int32_t status = 0;
  uint32_t fileCrc = 0;
  int32_t consumedBytes = 0;
  int32_t grownFlag = 0;
  int32_t incompressible = 0;
  // The worker's look at the path, which the writer takes in place of one of
  // its own. The file stays open while the worker codes it, and after that
  // only when the writer reads it again (to store it): until the job is done
  // it is the worker's to close, then the writer's.
  EntryStat entry{};
  InputFileFacts facts{};
  int lookError = 0;
  FileHandle input = kInvalidHandle;

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (input != kInvalidHandle) FileClose(input);
  }
};

}  // namespace

struct EntryWorkers {
  std::mutex mutex;
  // The writer waits on hostWake for the entry it writes (always
  // jobs[hostNext]); workers wait on jobWake for a job and on roomWake for
  // room in the budget. Each side wakes the other only for what it waits
  // for, and a job that becomes free wakes one worker, not every one.
  std::condition_variable hostWake;
  std::condition_variable jobWake;
  std::condition_variable roomWake;
  int budgetWaiters = 0;  // workers waiting for room
  int windowWaiters = 0;  // workers waiting for the writer to move on
  int heldInputs = 0;     // files of done jobs held open for the writer
  std::vector<std::unique_ptr<Job>> jobs;
  size_t nextJob = 0;   // the next job a worker takes
  size_t hostNext = 0;  // the first job the writer has not passed
  size_t aheadBuffered = 0;
  size_t jobsAhead = 0;
  size_t window = 0;  // jobs a worker may take past the writer's
  bool stopping = false;
  std::atomic<bool> cancel{false};
  std::vector<std::thread> threads;
  // Batch storage given back by the writer, kept for the next batches: a
  // buffer of this size freed to the system costs every thread's processor
  // a translation flush.
  std::vector<Batch> spare;
  // What every worker's encoder is built for, taken from the host's, and
  // how it opens its files.
  EncoderSettings settings{};
  EntryCoding coding{};
  bool followLinks = false;
};

namespace {

using Pool = EntryWorkers;

void Release(Pool& p, Job& job) {
  if (job.ahead) p.aheadBuffered -= job.buffered;
  job.ahead = false;
  job.batches.clear();
  job.buffered = 0;
  if (job.done && job.input != kInvalidHandle) {
    FileClose(job.input);
    job.input = kInvalidHandle;
    p.heldInputs--;
  }
}

// A worker at the window's end waits until the writer has moved a quarter of
// the window on: one wake then starts a run of jobs, not one job each.
bool WindowOpen(const Pool& p) { return p.nextJob + p.window / 4 <= p.hostNext + p.window; }

// The writer has passed every job before next; the pool's mutex is held.
void AdvanceHost(Pool& p, size_t next) {
  p.hostNext = next;
  if (p.windowWaiters > 0 && WindowOpen(p)) p.jobWake.notify_all();
}

// The writer comes to the first job of path at or after hostNext, passing
// over those before it (their data is dropped); jobs.size() when there is
// none. The pool's mutex is held.
size_t ComeToJob(Pool& p, const char* path) {
  size_t k = p.hostNext;
  while (k < p.jobs.size() && p.jobs[k]->path != path) k++;
  if (k == p.jobs.size()) return k;
  if (p.hostNext == k) return k;
  for (size_t i = p.hostNext; i < k; i++) {
    Job& passedJob = *p.jobs[i];
    passedJob.dropped.store(true);
    Release(p, passedJob);
  }
  AdvanceHost(p, k);
  if (p.budgetWaiters > 0) p.roomWake.notify_all();
  return k;
}

// Keeps the storage of a batch the writer is done with; the pool's mutex
// is held.
void Recycle(Pool& p, Batch&& batch) {
  if (p.spare.size() >= kSpareBatches) return;
  batch.data.clear();
  batch.marks.clear();
  p.spare.push_back(std::move(batch));
}

// Wakes the writer when job is the entry it waits for; the pool's mutex is held.
void WakeHostFor(Pool& p, const Job& job) {
  if (p.hostNext < p.jobs.size() && p.jobs[p.hostNext].get() == &job) p.hostWake.notify_one();
}

struct Delivery {
  Pool* pool;
  Job* job;
  Batch pending;  // flushes not yet handed over
  size_t expected = 0;  // bytes a batch of the entry may come to
};

bool Cancelled(const Delivery& d) {
  return d.pool->cancel.load(std::memory_order_relaxed) || d.job->dropped.load(std::memory_order_relaxed);
}

// Hands the pending flushes to the writer when there is room in the budget;
// with last, the entry's end and its output state too. Takes lock (the
// pool's, not held) and leaves it held.
void Publish(Delivery& d, std::unique_lock<std::mutex>& lock, const Encoder* last = nullptr,
             FileHandle input = kInvalidHandle) {
  Pool& p = *d.pool;
  Job& job = *d.job;
  const size_t size = d.pending.data.size();
  lock.lock();
  auto full = [&] {
    if (!job.ahead) return job.buffered + size > kHeadBudget && job.buffered > 0;
    return (p.aheadBuffered + size > kAheadBudget && p.aheadBuffered > 0) ||
           (input != kInvalidHandle && p.heldInputs >= kMaxHeldInputs);
  };
  if (full()) {
    p.budgetWaiters++;
    p.roomWake.wait(lock, [&] { return p.cancel.load() || job.dropped.load() || !full(); });
    p.budgetWaiters--;
  }
  if (!p.cancel.load() && !job.dropped.load() && !job.lostData) {
    try {
      job.batches.push_back(std::move(d.pending));
      job.buffered += size;
      if (job.ahead) p.aheadBuffered += size;
    } catch (...) {
      job.lostData = true;
      job.dropped.store(true);
    }
  }
  // The writer replays the entry once data (or its end) is there.
  job.usable = true;
  if (last != nullptr) {
    job.status = *last->status;
    job.fileCrc = last->out.fileCrc;
    job.consumedBytes = last->out.consumedBytes;
    job.grownFlag = last->out.grownFlag;
    job.incompressible = last->out.incompressible;
    // Passed over while it was coded: nobody reads the file again.
    if (input != kInvalidHandle && job.dropped.load()) {
      FileClose(input);
    } else if (input != kInvalidHandle) {
      job.input = input;
      p.heldInputs++;
    }
    job.done = true;
  }
  WakeHostFor(p, job);
  d.pending = Batch{};
  if (!p.spare.empty()) {
    d.pending = std::move(p.spare.back());
    p.spare.pop_back();
  }
}

// Keeps one sink call in the pending batch; false when memory is short
// (the entry cannot be whole: the worker stops, the writer fails it).
bool KeepCall(Delivery& d, const uint8_t* data, size_t size, const FlushMark& mark) {
  try {
    Batch& b = d.pending;
    // A small file's batch is no larger than its data: the jobs ahead keep
    // their batches until the writer comes to them.
    if (b.data.capacity() == 0) b.data.reserve(d.expected);
    b.data.insert(b.data.end(), data, data + size);
    b.marks.push_back(mark);
    b.marks.back().end = b.data.size();
    return true;
  } catch (...) {
    std::lock_guard<std::mutex> lock(d.pool->mutex);
    d.job->lostData = true;
    d.job->dropped.store(true);
    WakeHostFor(*d.pool, *d.job);
    return false;
  }
}

// A worker's sink: every call is kept for the writer; a cancel or the
// writer dropping the entry stops the encoder.
int32_t KeepFlush(void* user, const uint8_t* data, int32_t count, int32_t consumed) {
  Delivery& d = *static_cast<Delivery*>(user);
  if (Cancelled(d)) return status::cancelled;
  const size_t size = data != nullptr ? static_cast<size_t>(std::max(count, 0)) : 0;
  const SinkCall call = data != nullptr ? SinkCall::flush : SinkCall::progressPoint;
  if (!KeepCall(d, data, size, FlushMark{0, consumed, 0, call})) return status::noMemory;
  if (d.pending.data.size() >= kBatchBytes) {
    std::unique_lock<std::mutex> lock(d.pool->mutex, std::defer_lock);
    Publish(d, lock);
  }
  return Cancelled(d) ? status::cancelled : 0;
}

int32_t KeepProgress(void* user, int32_t percent, int32_t bytes) {
  Delivery& d = *static_cast<Delivery*>(user);
  if (Cancelled(d)) return status::cancelled;
  if (!KeepCall(d, nullptr, 0, FlushMark{0, percent, bytes, SinkCall::parserProgress})) return status::noMemory;
  return Cancelled(d) ? status::cancelled : 0;
}

// The writer reads a file again after its worker only to store it.
bool StoredAfterCoding(const Encoder& enc) {
  return *enc.status == 0 && (enc.out.grownFlag != 0 || enc.out.incompressible != 0);
}

// Opens and describes the job's path once for both sides, then codes the
// file as the writer would code it at the start of a chain, and marks the
// job done. Takes lock (the pool's, not held) and leaves it held.
void RunJob(Pool& p, Job& job, Encoder& enc, Delivery& delivery, std::unique_lock<std::mutex>& lock) {
  // Regular files only, as the writer's own look finds them.
  EntryStat entry{};
  InputFileFacts facts{};
  int error = 0;
  FileHandle input = OpenEntry(job.path.c_str(), p.followLinks, &entry, &facts, &error);
  // A file the 32-bit positions cannot reach the end of is the writer's to
  // refuse; an empty one it writes at once: neither is read.
  const int64_t size = input == kInvalidHandle || facts.size > INT32_MAX ? -1 : facts.size;
  if (size <= 0 && input != kInvalidHandle) {
    FileClose(input);
    input = kInvalidHandle;
  }
  lock.lock();
  job.entry = entry;
  job.facts = facts;
  job.lookError = error;
  job.looked = true;
  WakeHostFor(p, job);
  lock.unlock();
  if (size > 0) {
    delivery.job = &job;
    delivery.expected = std::min(static_cast<size_t>(size), kBatchBytes) + static_cast<size_t>(kOutBufferSize);
    *enc.status = 0;
    EntryCoding coding = p.coding;
    coding.input = input;
    if (p.settings.archiveFormat == kRar15Format) {
      CompressRar15Data(enc, coding, size, 1);
    } else if (p.settings.archiveFormat == kRar5Format) {
      CompressRar5Data(enc, coding, size, 1);
      enc.rar5.reset();  // the window goes with its entry: memory only while a worker codes
    } else {
      CompressData(enc, coding, size, 1);
    }
    if (!StoredAfterCoding(enc)) {
      FileClose(input);
      input = kInvalidHandle;
    }
    Publish(delivery, lock, &enc, input);
    return;
  }
  lock.lock();
  job.done = true;
  WakeHostFor(p, job);
}

void RunWorker(Pool* p) {
  // The worker's own encoder and status.
  int32_t status = 0;
  Delivery delivery{p, nullptr, {}};
  const std::unique_ptr<Encoder> enc =
      CreateEncoder(p->settings, EncoderSink{KeepFlush, KeepProgress, &delivery}, &status);
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    if (!p->stopping && p->nextJob < p->jobs.size() && p->nextJob >= p->hostNext + p->window) {
      p->windowWaiters++;
      p->jobWake.wait(lock, [&] { return p->stopping || WindowOpen(*p); });
      p->windowWaiters--;
    }
    p->jobWake.wait(lock, [&] {
      return p->stopping || (p->nextJob < p->jobs.size() && p->nextJob < p->hostNext + p->window);
    });
    if (p->stopping) break;
    Job& job = *p->jobs[p->nextJob++];
    job.taken = true;
    lock.unlock();
    // Without an encoder of its own the worker only passes its jobs on.
    if (enc && !job.dropped.load()) {
      RunJob(*p, job, *enc, delivery, lock);
    } else {
      lock.lock();
      job.done = true;
      WakeHostFor(*p, job);
    }
  }
}

// One sink call of the worker's encoder made on the host's encoder, as it
// would have made it itself (FlushOutput, FinishOutput, the optimal
// parser's report). False once a failure or a cancel stands.
bool ReplayCall(ArchiveContext& context, Encoder& host, const uint8_t* data, int32_t length, const FlushMark& mark) {
  if (context.archiveStatus != 0) return false;
  OutputState& out = host.out;
  const EncoderSink& sink = host.sink;
  int32_t answer = 0;
  switch (mark.call) {
    case SinkCall::progressPoint:
      out.consumedBytes = mark.consumed;
      answer = sink.flush(sink.user, nullptr, 0, mark.consumed);
      break;
    case SinkCall::flush:
      out.consumedBytes = mark.consumed;
      answer = sink.flush(sink.user, data, length, mark.consumed);
      out.packedSize += length;
      if (out.packedSize > out.unpackedSize) out.grownFlag = 1;
      break;
    case SinkCall::parserProgress:
      if (sink.progress != nullptr) answer = sink.progress(sink.user, mark.consumed, mark.bytes);
      break;
  }
  if (answer != 0) SetStatus(context, answer);
  return context.archiveStatus == 0;
}

// Every call of a batch in its order; false once a failure stands.
bool WriteBatch(ArchiveContext& context, Encoder& host, const Batch& b) {
  size_t start = 0;
  for (const FlushMark& mark : b.marks) {
    const auto length = static_cast<int32_t>(mark.end - start);
    if (!ReplayCall(context, host, b.data.data() + start, length, mark)) return false;
    start = mark.end;
  }
  return true;
}

// The worker's open file for the writer, which stores it, or codes it
// itself; the job is done, and the pool's mutex held.
void TakeJobInput(ArchiveContext& context, Job& job) {
  if (job.input == kInvalidHandle || context.inputHandle != kInvalidHandle) return;
  context.inputHandle = job.input;
  job.input = kInvalidHandle;
  context.workers->heldInputs--;
}

void ReleaseWorkers(EntryWorkers* workers) { delete workers; }

void StartPool(ArchiveContext& context, const std::vector<std::string>& paths) {
  const Encoder* host = HostEncoder(context);
  if (host == nullptr || StoresOnly(host->settings) || paths.size() < 2) return;
  // An encrypted RAR 5 entry's IV is chosen as the writer comes to it.
  if (host->settings.archiveFormat == kRar5Format && context.encryptionFlag != 0) return;
  const int count = std::min({EntryThreadCount(context), kMaxWorkers, static_cast<int>(paths.size())});
  if (count < 2) return;
  auto p = std::make_unique<Pool>();
  for (size_t i = 0; i < paths.size(); i++) {
    auto job = std::make_unique<Job>();
    job->path = paths[i];
    p->jobs.push_back(std::move(job));
  }
  p->settings = host->settings;
  // A worker codes file after file with the same tables: resident from the
  // start, they fault once, not page by page beside the other workers.
  p->settings.hugeTables = true;
  p->coding = HostEntryCoding(context);
  p->coding.input = kInvalidHandle;
  p->followLinks = context.followLinks != 0;
  p->threads.reserve(static_cast<size_t>(count));
  p->window = kJobsAheadPerWorker * static_cast<size_t>(count);
  context.workers = Released<EntryWorkers>(p.release(), ReleaseWorkers);
  Pool* const pool = context.workers.get();
  // The workers read the thread count: it is complete before they look.
  std::lock_guard<std::mutex> lock(pool->mutex);
  for (int i = 0; i < count; i++) pool->threads.emplace_back(RunWorker, pool);
}

}  // namespace

void StartEntryWorkers(ArchiveContext& context, const std::vector<std::string>& paths) {
  StopEntryWorkers(context);
  // Without memory or threads the writer codes every file itself.
  try {
    StartPool(context, paths);
  } catch (...) {
    StopEntryWorkers(context);
  }
}

void StopEntryWorkers(ArchiveContext& context) {
  Pool* const pool = context.workers.get();
  if (pool == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stopping = true;
    pool->cancel.store(true);
    pool->hostWake.notify_all();
    pool->jobWake.notify_all();
    pool->roomWake.notify_all();
  }
  for (std::thread& t : pool->threads) t.join();
  context.workers.reset();
}

bool TakeWorkerLook(ArchiveContext& context, const char* path, EntryStat* entry, InputFileFacts* facts, int* error) {
  if (!context.workers) return false;
  Pool& p = *context.workers;
  std::unique_lock<std::mutex> lock(p.mutex);
  const size_t k = ComeToJob(p, path);
  if (k == p.jobs.size()) return false;
  const Job& job = *p.jobs[k];
  // Taken already, or about to be: the writer never waits long.
  p.hostWake.wait(lock, [&] { return job.looked || job.done; });
  if (!job.looked) return false;
  *entry = job.entry;
  *facts = job.facts;
  *error = job.lookError;
  return true;
}

bool ReplayEntryData(ArchiveContext& context, const char* path, int64_t size) {
  if (!context.workers) return false;
  Pool& p = *context.workers;
  std::unique_lock<std::mutex> lock(p.mutex);
  const size_t k = ComeToJob(p, path);
  if (k == p.jobs.size()) return false;
  Job& job = *p.jobs[k];
  // Now the entry being written: its data no longer counts as ahead, and
  // with the data passed over that leaves room.
  if (job.ahead) p.aheadBuffered -= job.buffered;
  job.ahead = false;
  if (p.budgetWaiters > 0) p.roomWake.notify_all();
  p.hostWake.wait(lock, [&] { return job.done || job.usable; });
  if (!job.usable) {
    // Coded by the writer after all, from the worker's open file.
    TakeJobInput(context, job);
    AdvanceHost(p, k + 1);
    return false;
  }

  OutputState& out = HostEncoder(context)->out;
  ResetEntryOutput(*HostEncoder(context));
  out.fileCrc = 0xFFFFFFFFu;
  out.unpackedSize = static_cast<int32_t>(size);
  bool writing = true;
  for (;;) {
    p.hostWake.wait(lock, [&] { return job.done || !job.batches.empty(); });
    if (job.batches.empty()) break;
    Batch b = std::move(job.batches.front());
    job.batches.pop_front();
    job.buffered -= b.data.size();
    if (p.budgetWaiters > 0) p.roomWake.notify_all();
    lock.unlock();
    if (writing) writing = WriteBatch(context, *HostEncoder(context), b);
    lock.lock();
    Recycle(p, std::move(b));
    if (!writing) {
      // A cancel or a failure: the worker stops at its next flush.
      job.dropped.store(true);
      p.roomWake.notify_all();
    }
  }
  if (writing) {
    if (job.lostData) SetStatus(context, status::noMemory);
    if (job.status != 0) SetStatus(context, job.status);
    out.fileCrc = job.fileCrc;
    out.consumedBytes = job.consumedBytes;
    out.grownFlag = job.grownFlag;
    out.incompressible = job.incompressible;
    context.workerEntries++;
    TakeJobInput(context, job);
  }
  Release(p, job);
  AdvanceHost(p, k + 1);
  if (p.budgetWaiters > 0) p.roomWake.notify_all();
  return true;
}
