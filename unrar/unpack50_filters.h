// The filters of RAR 5 data: delta (interleaved channels), x86 call and
// jump addresses (E8, E8E9) and ARM branch addresses. The decoder's output
// passes through a FilterStage on its way from the window to the entry:
// bytes outside every filter block go straight on, the bytes of a block are
// gathered, filtered as a whole and then passed on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "unrar/window.h"

namespace unrar {

enum FilterType50 : uint8_t {
  kFilterDelta = 0,
  kFilterE8 = 1,
  kFilterE8E9 = 2,
  kFilterArm = 3,
};

struct PendingFilter {
  uint64_t start = 0;     // offset of the block's first byte in the entry
  uint32_t length = 0;
  uint8_t type = 0;
  uint8_t channels = 0;   // delta only, 1..32
};

// Applies one filter to DATA (LENGTH bytes at entry offset START); a delta
// filter writes to OUT, the others work in place. Answers the filtered bytes.
const uint8_t* ApplyFilter50(const PendingFilter& f, uint8_t* data, uint8_t* out);

class FilterStage {
 public:
  // The largest filter block, and the most filters waiting at once.
  static constexpr uint32_t kMaxBlock = 0x400000;
  static constexpr size_t kMaxPending = 8192;

  enum class AddResult { kAdded, kFull, kBad, kNoMemory };

  // A new entry: no filters, offset 0, output to SINK.
  void Start(WindowSinkFn sink, void* opaque);
  // Queues a filter read from the stream. Blocks must not overlap nor go
  // backwards; kFull asks the caller to flush the window and try again.
  AddResult Add(const PendingFilter& f);
  // True when every filter's block has been passed on.
  bool Idle() const { return count_ == 0; }
  // Set when a block's buffer could not be had.
  bool OutOfMemory() const { return noMemory_; }

  // The window's sink.
  static bool Fn(void* opaque, const uint8_t* data, size_t size);

 private:
  bool Take(const uint8_t* data, size_t size);
  bool Reserve(uint32_t length);

  // A ring of waiting filters, the first one's block possibly being gathered.
  std::unique_ptr<PendingFilter[]> queue_;
  size_t head_ = 0, count_ = 0;
  uint64_t offset_ = 0;         // entry offset of the next byte to come in
  uint64_t queuedEnd_ = 0;      // end of the last queued block
  std::unique_ptr<uint8_t[]> block_;  // the first filter's bytes gathered so far
  std::unique_ptr<uint8_t[]> out_;    // a delta filter's output
  uint32_t capacity_ = 0;       // of block_ and out_
  uint32_t gathered_ = 0;
  bool noMemory_ = false;
  WindowSinkFn sink_ = nullptr;
  void* opaque_ = nullptr;
};

}  // namespace unrar
