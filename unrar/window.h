// The sliding window that the decoders write into, and its hand-over of
// finished bytes to the entry's output (CRC, file, progress).
//
// The window is a power-of-two ring. Bytes between the flush mark and the
// write position are not yet delivered; decoders call NeedsFlush() once per
// item, so that fewer than half the window is ever pending and a match never
// overwrites undelivered bytes. Matches are checked against the bytes
// actually written in the current chain: a distance reaching before them is
// bad data, never a read of stale memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace unrar {

// Receives delivered bytes; answers false to stop decoding.
using WindowSinkFn = bool (*)(void* opaque, const uint8_t* data, size_t size);

// Copies LENGTH bytes from DISTANCE back to POS in the ring W of SIZE bytes
// (a power of two); the distance is already validated. Answers the position
// after the copy. The decoders' hot loops call it on their register copies.
inline uint32_t CopyInRing(uint8_t* w, uint32_t size, uint32_t pos, uint32_t distance, uint32_t length) {
  const uint32_t mask = size - 1;
  uint32_t src = (pos - distance) & mask;
  if (src + length <= size && pos + length <= size) {
    uint8_t* d = w + pos;
    const uint8_t* s = w + src;
    if (distance >= 8) {
      // Chunks of 8 never read bytes this copy has yet to write.
      for (; length >= 8; length -= 8, d += 8, s += 8) std::memcpy(d, s, 8);
    }
    while (length-- > 0) *d++ = *s++;
    return static_cast<uint32_t>(d - w) & mask;
  }
  // Near the ring's end.
  for (; length > 0; length--) {
    w[pos] = w[src];
    pos = (pos + 1) & mask;
    src = (src + 1) & mask;
  }
  return pos;
}

// Copies a match whose source lies before it in the ring, neither
// wrapping: 16 bytes a step where the distance allows, most matches in one.
// May write up to 15 bytes past the match's end.
inline void CopyNear(uint8_t* d, uint32_t distance, uint32_t length) {
  const uint8_t* s = d - distance;
  uint8_t* const end = d + length;
  if (distance >= 16) {
    do {
      std::memcpy(d, s, 16);
      d += 16;
      s += 16;
    } while (d < end);
  } else if (distance >= 8) {
    do {
      std::memcpy(d, s, 8);
      d += 8;
      s += 8;
    } while (d < end);
  } else if (distance == 1) {
    std::memset(d, s[0], length);
  } else {
    do *d++ = *s++;
    while (d < end);
  }
}

// Copies LENGTH >= K bytes K at a time, the last step over the last K
// bytes: it rewrites some that the steps before wrote, with the same values.
// DISTANCE >= K, so no step reads what it writes.
template <unsigned K>
inline void CopyInSteps(uint8_t* d, uint32_t distance, uint32_t length) {
  uint8_t* const last = d + length - K;
  for (; d < last; d += K) std::memcpy(d, d - distance, K);
  std::memcpy(last, last - distance, K);
}

// The same as CopyNear, writing nothing past the match's end.
inline void CopyNearExact(uint8_t* d, uint32_t distance, uint32_t length) {
  const uint32_t step = distance < length ? distance : length;
  if (step >= 16) {
    CopyInSteps<16>(d, distance, length);
  } else if (step >= 8) {
    CopyInSteps<8>(d, distance, length);
  } else if (step >= 4) {
    CopyInSteps<4>(d, distance, length);
  } else {
    const uint8_t* s = d - distance;
    while (length-- > 0) *d++ = *s++;
  }
}

class Window {
 public:
  static constexpr uint32_t kMaxSize = 0x400000;  // 4 MB, the farthest a RAR 2.x match reaches
  // Twice that: the hot loops' match copies may then write past a match's
  // end over bytes that no later match can reach.
  static constexpr uint32_t kFastRingSize = 2 * kMaxSize;

  // Makes the window at least SIZE bytes (a power of two, at most
  // kFastRingSize) and starts a new chain. Answers false when memory is short.
  bool Allocate(uint32_t size) {
    if (size > kFastRingSize) size = kFastRingSize;
    if (!data_ || size_ < size) {
      data_.reset(new (std::nothrow) uint8_t[size]);
      if (!data_) {
        size_ = mask_ = 0;
        return false;
      }
      size_ = size;
      mask_ = size - 1;
      flushThreshold_ = size / 2;
    }
    StartChain();
    return true;
  }

  // Makes the window at least SIZE bytes (a power of two, any size), keeping
  // the chain's bytes and the ones not yet delivered. Answers false when
  // memory is short; a window with bytes to keep then keeps them.
  bool GrowTo(uint32_t size) {
    if (data_ && size <= size_) return true;
    const uint32_t kept = total_ < size_ ? static_cast<uint32_t>(total_) : size_;
    const uint32_t pending = (pos_ - flushed_) & mask_;
    if (kept == 0) {
      // Nothing to keep: never hold both.
      data_.reset();
      size_ = mask_ = flushThreshold_ = 0;
      pos_ = flushed_ = 0;
    }
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[size]);
    if (!bigger) return false;
    // The kept bytes move to the ring's start, oldest first.
    const uint32_t start = (pos_ - kept) & mask_;
    const uint32_t first = kept < size_ - start ? kept : size_ - start;
    if (kept != 0) {
      std::memcpy(bigger.get(), data_.get() + start, first);
      std::memcpy(bigger.get() + first, data_.get(), kept - first);
    }
    data_ = std::move(bigger);
    size_ = size;
    mask_ = size - 1;
    flushThreshold_ = size / 2;
    pos_ = kept;
    flushed_ = kept - pending;
    // History the old ring had already overwritten is gone for good.
    total_ = kept;
    return true;
  }

  bool IsAllocated() const { return data_ != nullptr; }
  uint32_t Size() const { return size_; }

  // Forgets all history: the next bytes start a new chain.
  void StartChain() {
    pos_ = flushed_ = 0;
    total_ = 0;
  }

  void SetSink(WindowSinkFn sink, void* opaque) {
    sink_ = sink;
    opaque_ = opaque;
  }

  bool NeedsFlush() const { return ((pos_ - flushed_) & mask_) >= flushThreshold_; }

  // Delivers everything written since the last flush.
  bool Flush() {
    if (pos_ == flushed_) return true;
    bool ok = true;
    if (pos_ > flushed_) {
      ok = Deliver(data_.get() + flushed_, pos_ - flushed_);
    } else {
      ok = Deliver(data_.get() + flushed_, size_ - flushed_) && Deliver(data_.get(), pos_);
    }
    flushed_ = pos_;
    return ok;
  }

  void PutByte(uint8_t b) {
    data_[pos_] = b;
    pos_ = (pos_ + 1) & mask_;
    total_++;
  }

  // True when a match at DISTANCE reaches only bytes of this chain.
  bool IsValidDistance(uint32_t distance) const {
    return distance != 0 && distance <= size_ && distance <= total_;
  }

  // Copies LENGTH bytes from DISTANCE back (already validated).
  void CopyMatch(uint32_t distance, uint32_t length) {
    pos_ = CopyInRing(data_.get(), size_, pos_, distance, length);
    total_ += length;
  }

  uint64_t Total() const { return total_; }

  // Positions below are counted from the chain's start, as Total() is.
  // Bytes already delivered (or taken over by a filter's output).
  uint64_t Delivered() const { return total_ - ((pos_ - flushed_) & mask_); }

  // Delivers the pending bytes before UPTO (Delivered() <= UPTO <= Total()).
  bool FlushTo(uint64_t upTo) {
    const uint64_t from = Delivered();
    if (upTo <= from) return true;
    const uint32_t start = flushed_;
    const uint32_t n = static_cast<uint32_t>(upTo - from);
    flushed_ = (flushed_ + n) & mask_;
    if (start + n <= size_) return Deliver(data_.get() + start, n);
    return Deliver(data_.get() + start, size_ - start) && Deliver(data_.get(), start + n - size_);
  }

  // Copies N pending bytes from AT on (Delivered() <= AT, AT + N <= Total()).
  void CopyOut(uint64_t at, uint32_t n, uint8_t* dst) const {
    const uint32_t start = (pos_ - static_cast<uint32_t>(total_ - at)) & mask_;
    const uint32_t first = n < size_ - start ? n : size_ - start;
    std::memcpy(dst, data_.get() + start, first);
    std::memcpy(dst + first, data_.get(), n - first);
  }

  // Counts the pending bytes before UPTO as delivered, without delivering
  // them: a filter has delivered its own output for them.
  void SkipTo(uint64_t upTo) {
    const uint64_t from = Delivered();
    if (upTo > from) flushed_ = (flushed_ + static_cast<uint32_t>(upTo - from)) & mask_;
  }

  // Hands bytes that do not come from the window to the sink.
  bool Emit(const uint8_t* p, size_t n) { return Deliver(p, n); }

  // The hot-loop form: the decoder writes through Data() at Pos() with Mask(),
  // at most Room() bytes plus one match, then reports with Advance().
  uint8_t* Data() { return data_.get(); }
  uint32_t Mask() const { return mask_; }
  uint32_t Pos() const { return pos_; }
  uint32_t Room() const {
    const uint32_t pending = (pos_ - flushed_) & mask_;
    return pending < flushThreshold_ ? flushThreshold_ - pending : 0;
  }
  void Advance(uint32_t newPos, uint64_t written) {
    pos_ = newPos;
    total_ += written;
  }

 private:
  bool Deliver(const uint8_t* p, size_t n) { return n == 0 || !sink_ || sink_(opaque_, p, n); }

  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0;
  uint32_t mask_ = 0;
  uint32_t flushThreshold_ = 0;
  uint32_t pos_ = 0;       // next byte to write
  uint32_t flushed_ = 0;   // first byte not yet delivered
  uint64_t total_ = 0;     // bytes written in this chain
  WindowSinkFn sink_ = nullptr;
  void* opaque_ = nullptr;
};

}  // namespace unrar
