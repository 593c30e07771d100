#include "compress/block_pipeline.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "common/archive_format.h"
#include "compress/block_encoder.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "interface/status.h"

namespace {

// One buffer of coded data as the sink would have been given it.
struct CodedBuffer {
  std::vector<uint8_t> data;
  int32_t consumed = 0;
};

// The output of one block, in order. Buffers past count keep their storage
// for the next block; lost: one could not be kept (no memory).
struct BlockOutput {
  std::vector<CodedBuffer> buffers;
  size_t count = 0;
  bool lost = false;
};

}  // namespace

struct BlockPipeline {
  explicit BlockPipeline(Encoder& e) : host(e) {}
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  Encoder& host;
  // The second thread's encoder. Between blocks of a parse it holds the
  // block encoder's state, the bit writer and the cipher; its sink keeps
  // what it is given in coded.
  std::unique_ptr<Encoder> coder;
  int32_t coderStatus = 0;
  // The symbol buffer that is not being filled: the coder's.
  std::unique_ptr<int32_t[]> spareSymbols;
  std::unique_ptr<int32_t[]> spareValues;
  // coded is the second thread's while busy; handed is the parser's thread's.
  BlockOutput coded;
  BlockOutput handed;
  std::mutex mutex;
  std::condition_variable wake;  // a block for the second thread, or the end
  std::condition_variable done;  // the block is coded
  bool busy = false;
  bool stopping = false;
  bool unusable = false;  // could not be set up: every block is coded at once
  bool attached = false;  // the coder holds the encoder's state
  int64_t blocksBehind = 0;  // blocks the second thread has coded
  std::thread thread;
};

namespace {

// The coder's sink, on the second thread.
int32_t KeepCoded(void* user, const uint8_t* data, int32_t count, int32_t consumed) {
  BlockOutput& out = static_cast<BlockPipeline*>(user)->coded;
  if (out.lost) return status::noMemory;
  try {
    if (out.count == out.buffers.size()) out.buffers.emplace_back();
    CodedBuffer& buffer = out.buffers[out.count];
    buffer.data.assign(data, data + (count > 0 ? count : 0));
    buffer.consumed = consumed;
    out.count++;
    return 0;
  } catch (...) {
    out.lost = true;
    return status::noMemory;
  }
}

void RunCoder(BlockPipeline* p) {
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    p->wake.wait(lock, [p] { return p->busy || p->stopping; });
    if (!p->busy) return;
    lock.unlock();
    EncodeBlock(*p->coder, 1);
    lock.lock();
    p->blocksBehind++;
    p->busy = false;
    p->done.notify_one();
  }
}

// The second thread and what it works with, at the first full block.
bool Start(BlockPipeline& p) {
  if (p.thread.joinable()) return true;
  if (p.unusable) return false;
  p.coder.reset(new (std::nothrow) Encoder());
  p.spareSymbols.reset(new (std::nothrow) int32_t[kSymbolCapacity]);
  p.spareValues.reset(new (std::nothrow) int32_t[kSymbolCapacity]);
  if (p.coder && p.spareSymbols && p.spareValues) {
    Encoder& c = *p.coder;
    c.settings = p.host.settings;
    c.sink = EncoderSink{KeepCoded, nullptr, &p};
    c.status = &p.coderStatus;
    c.symbols = SymbolBuffer{p.spareSymbols.get(), p.spareValues.get(), 0};
    try {
      p.thread = std::thread(RunCoder, &p);
      return true;
    } catch (...) {
    }
  }
  p.unusable = true;
  p.coder.reset();
  p.spareSymbols.reset();
  p.spareValues.reset();
  return false;
}

// The buffer with its pending bytes and bits changes hands.
void MoveBitWriter(OutputState& from, OutputState& to) {
  std::swap(from.outBuffer, to.outBuffer);
  to.outCount = from.outCount;
  to.bitAcc = from.bitAcc;
  to.bitFree = from.bitFree;
}

// The encoder's block state, bit writer and cipher go to the coder (whose
// thread is idle), and come back.
void Attach(BlockPipeline& p) {
  Encoder& enc = p.host;
  Encoder& c = *p.coder;
  c.block = std::move(enc.block);
  c.entry = enc.entry;
  c.cipher = enc.cipher;
  MoveBitWriter(enc.out, c.out);
  p.coderStatus = 0;
  p.attached = true;
}

void Detach(BlockPipeline& p) {
  Encoder& enc = p.host;
  Encoder& c = *p.coder;
  enc.block = std::move(c.block);
  enc.cipher = c.cipher;
  MoveBitWriter(c.out, enc.out);
  p.attached = false;
}

// Waits for the second thread's block and takes its output.
void TakeCoded(BlockPipeline& p, std::unique_lock<std::mutex>& lock) {
  p.done.wait(lock, [&p] { return !p.busy; });
  std::swap(p.coded, p.handed);
  p.coded.count = 0;
  p.coded.lost = false;
}

// A coded block's buffers to the sink, on the parser's thread, as
// FlushOutput hands them; after a failure nothing more.
void Deliver(Encoder& enc, BlockOutput& output) {
  for (size_t i = 0; i < output.count && !EncoderFailed(enc); i++) {
    const CodedBuffer& buffer = output.buffers[i];
    enc.out.consumedBytes = buffer.consumed;
    PassToSink(enc, buffer.data.data(), static_cast<int32_t>(buffer.data.size()));
  }
  if (output.lost && !EncoderFailed(enc)) StopEncoder(enc, status::noMemory);
  output.count = 0;
  output.lost = false;
}

}  // namespace

BlockPipeline::~BlockPipeline() {
  if (thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
  }
  if (attached) Detach(*this);
  // The encoder's symbol buffer is its own again.
  if (coder && host.symbols.symbols == spareSymbols.get()) host.symbols = coder->symbols;
}

void BlockPipelineRelease::operator()(BlockPipeline* pipeline) const { delete pipeline; }

void EnableBlockPipeline(Encoder& enc) {
  if (enc.pipeline || enc.settings.archiveFormat != kRar20Format || enc.optimal || StoresOnly(enc.settings)) return;
  enc.pipeline.reset(new (std::nothrow) BlockPipeline(enc));
}

void CodeFullBlock(Encoder& enc, int32_t consumed) {
  BlockPipeline* const p = enc.pipeline.get();
  if (p == nullptr || !Start(*p)) {
    enc.out.consumedBytes = consumed;
    EncodeBlock(enc, 1);
    enc.symbols.symbolCount = 0;
    return;
  }
  {
    std::unique_lock<std::mutex> lock(p->mutex);
    TakeCoded(*p, lock);
    // After a failure the block is dropped, as FlushOutput would drop it.
    if (!EncoderFailed(enc)) {
      if (!p->attached) Attach(*p);
      Encoder& c = *p->coder;
      std::swap(c.symbols, enc.symbols);
      c.repeat = enc.repeat;
      c.out.consumedBytes = consumed;
      p->busy = true;
      p->wake.notify_one();
    }
  }
  enc.symbols.symbolCount = 0;
  Deliver(enc, p->handed);
  enc.out.consumedBytes = consumed;
}

void SettleBlockPipeline(Encoder& enc) {
  BlockPipeline* const p = enc.pipeline.get();
  if (p == nullptr || !p->attached) return;
  {
    std::unique_lock<std::mutex> lock(p->mutex);
    TakeCoded(*p, lock);
  }
  const int32_t consumed = enc.out.consumedBytes;
  Deliver(enc, p->handed);
  enc.out.consumedBytes = consumed;
  Detach(*p);
}

int64_t BlocksCodedBehindParser(const Encoder& enc) {
  BlockPipeline* const p = enc.pipeline.get();
  if (p == nullptr) return 0;
  std::lock_guard<std::mutex> lock(p->mutex);
  return p->blocksBehind;
}
