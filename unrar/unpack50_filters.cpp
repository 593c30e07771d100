/*
 * Reverses the delta, x86 and ARM transforms and runs them inside a byte stream. Add queues blocks
 * in ascending order; Take follows the entry offset, forwards plain bytes and gathers each block
 * until ApplyFilter50 can treat it whole. A filter must be queued before its first byte arrives,
 * and Start must precede both for each entry.
 */
#include "unrar/unpack50_filters.h"

#include <cstring>
#include <new>

#include "common/little_endian.h"

namespace unrar {
namespace {

// Call (and jump) targets were made absolute within a 16 MB span; back to
// relative ones. Offsets count from the address field, modulo the span.
void UndoX86(uint8_t* data, uint32_t length, uint32_t start, bool jumps) {
  constexpr uint32_t kSpan = 0x1000000;
  const uint8_t second = jumps ? 0xE9 : 0xE8;
  // An opcode counts only when its whole 4-byte address lies in the block.
  for (uint32_t i = 0; i + 4 < length;) {
    const uint8_t op = data[i++];
    if (op != 0xE8 && op != second) continue;
    const uint32_t offset = (start + i) % kSpan;
    const uint32_t address = le::Load32(data + i);
    // A negative address that offset brings to zero or above gets the span added; a non-negative
    // one below the span loses offset. With offset 0x64, 0x150 becomes 0xEC; larger addresses stay
    // as they are.
    if (address & 0x80000000u) {
      if (((address + offset) & 0x80000000u) == 0) le::Store32(data + i, address + kSpan);
    } else if ((address - kSpan) & 0x80000000u) {
      le::Store32(data + i, address - offset);
    }
    // Skips the address even if unchanged, so its bytes are never taken for opcodes.
    i += 4;
  }
}

// BL instructions carry a word offset in their low 24 bits.
void UndoArm(uint8_t* data, uint32_t length, uint32_t start) {
  for (uint32_t i = 0; i + 3 < length; i += 4) {
    uint8_t* d = data + i;
    if (d[3] != 0xEB) continue;
    uint32_t offset = uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16;
    // Both sides count 4-byte words; the result wraps modulo 2^24 because only three bytes are
    // stored back.
    offset -= (start + i) / 4;
    d[0] = static_cast<uint8_t>(offset);
    d[1] = static_cast<uint8_t>(offset >> 8);
    d[2] = static_cast<uint8_t>(offset >> 16);
  }
}

// The channels' differences are stored one channel after the other.
void UndoDelta(const uint8_t* data, uint32_t length, unsigned channels, uint8_t* out) {
  uint32_t from = 0;
  for (unsigned c = 0; c < channels; c++) {
    uint8_t previous = 0;
    // With 2 channels and 5 bytes, the first three inputs go to out 0, 2, 4 and the last two to 1,
    // 3.
    for (uint32_t i = c; i < length; i += channels) {
      previous = static_cast<uint8_t>(previous - data[from++]);
      out[i] = previous;
    }
  }
}

}  // namespace

const uint8_t* ApplyFilter50(const PendingFilter& f, uint8_t* data, uint8_t* out) {
  // Offsets within the entry count modulo 2^32.
  const auto start = static_cast<uint32_t>(f.start);
  switch (f.type) {
    case kFilterDelta:
      UndoDelta(data, f.length, f.channels, out);
      return out;
    case kFilterE8:
    case kFilterE8E9:
      UndoX86(data, f.length, start, f.type == kFilterE8E9);
      return data;
    case kFilterArm:
      UndoArm(data, f.length, start);
      return data;
    default:
      return data;  // refused by FilterStage::Add
  }
}

// Drops leftover filters but keeps the queue and buffers for reuse.
void FilterStage::Start(WindowSinkFn sink, void* opaque) {
  sink_ = sink;
  opaque_ = opaque;
  head_ = count_ = 0;
  offset_ = queuedEnd_ = 0;
  gathered_ = 0;
  noMemory_ = false;
}

FilterStage::AddResult FilterStage::Add(const PendingFilter& f) {
  if (f.type > kFilterArm || f.length > kMaxBlock) return AddResult::kBad;
  // Bytes before offset_ have already gone through Take, so a filter can't reach back to them.
  if (f.start < queuedEnd_ || f.start < offset_) return AddResult::kBad;
  if (f.length == 0) return AddResult::kAdded;  // filters nothing
  if (count_ == kMaxPending) return AddResult::kFull;
  if (!queue_) {
    queue_.reset(new (std::nothrow) PendingFilter[kMaxPending]);
    if (!queue_) return AddResult::kNoMemory;
  }
  queue_[(head_ + count_) % kMaxPending] = f;
  count_++;
  queuedEnd_ = f.start + f.length;
  return AddResult::kAdded;
}

// Old contents are not carried over, so this may run only before a block's first byte is gathered.
bool FilterStage::Reserve(uint32_t length) {
  if (length <= capacity_) return true;
  block_.reset(new (std::nothrow) uint8_t[length]);
  out_.reset(new (std::nothrow) uint8_t[length]);
  if (!block_ || !out_) {
    block_.reset();
    out_.reset();
    capacity_ = 0;
    // Lets the caller tell this failure from a sink that stopped.
    noMemory_ = true;
    return false;
  }
  capacity_ = length;
  return true;
}

bool FilterStage::Take(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = size;
    if (count_ == 0 || offset_ < queue_[head_].start) {
      // Plain bytes, up to the next block.
      if (count_ != 0 && queue_[head_].start - offset_ < n) n = static_cast<size_t>(queue_[head_].start - offset_);
      if (!sink_(opaque_, data, n)) return false;
    } else {
      const PendingFilter& f = queue_[head_];
      if (gathered_ == 0 && !Reserve(f.length)) return false;
      if (f.length - gathered_ < n) n = f.length - gathered_;
      std::memcpy(block_.get() + gathered_, data, n);
      gathered_ += static_cast<uint32_t>(n);
      if (gathered_ == f.length) {
        const uint8_t* filtered = ApplyFilter50(f, block_.get(), out_.get());
        // The filter leaves the queue before delivery, so it is gone even if the sink refuses; f
        // still refers to its slot, which only a later Add can overwrite.
        gathered_ = 0;
        head_ = (head_ + 1) % kMaxPending;
        count_--;
        if (!sink_(opaque_, filtered, f.length)) {
          offset_ += n;
          return false;
        }
      }
    }
    offset_ += n;
    data += n;
    size -= n;
  }
  return true;
}

bool FilterStage::Fn(void* opaque, const uint8_t* data, size_t size) {
  return static_cast<FilterStage*>(opaque)->Take(data, size);
}

}  // namespace unrar
