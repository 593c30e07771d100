// MSB-first bit reader over packed data, shared by the RAR 1.5 and RAR 2.0
// decoders.
//
// The packed bytes come from a byte source (the entry's data, deciphered and
// followed across volumes) into a buffer with a zeroed tail. Peeks never read
// out of bounds: past the last packed byte they see zeros. Whether a decoder
// consumed more bits than the data holds is told by Overrun(); decoders test
// it where they refill and give up with "bad data".
//
// Use:
//   BitInput in;
//   in.Reset(source, opaque);          // start of one entry's stream
//   if (in.NeedsRefill() && !in.Refill()) → bad data  // once per decoded item
//   uint32_t v = in.Peek16();          // next 16 bits, first bit in bit 15
//   in.Skip(n);                        // n <= 16
//   uint32_t b = in.ReadBits(n);       // n <= 16
//   if (in.Overrun()) → bad data
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace unrar {

// Copies up to SIZE packed bytes to DST; answers the count, 0 at the end of
// the data, or a negative value on a read error.
using ReadPackedFn = ptrdiff_t (*)(void* opaque, uint8_t* dst, size_t size);

// A copy of the reader's position for hot loops: kept in registers, used
// only while its position stays below BitInput::SafeEnd(), then handed back.
struct BitCursor {
  const uint8_t* data;
  size_t pos;
  unsigned bit;

  uint32_t Peek16() const {
    uint32_t v;
    std::memcpy(&v, data + pos, 4);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#else
    const uint8_t* p = data + pos;
    v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
#endif
    return (v >> (16 - bit)) & 0xFFFF;
  }
  void Skip(unsigned bits) {
    bit += bits;
    pos += bit >> 3;
    bit &= 7;
  }
  uint32_t ReadBits(unsigned bits) {
    const uint32_t v = Peek16() >> (16 - bits);
    Skip(bits);
    return v;
  }
};

// The decoders' fastest form: up to 64 bits of the stream left-aligned in
// one register, topped up 8 bytes at a time. After Refill() at least 56 bits
// are there, so a decoder whose largest item fits in 56 bits refills once
// per item and never tests the count. Positions beyond the valid ones hold
// the stream's next bits, so refilling twice changes nothing.
struct BitBuffer64 {
  const uint8_t* next;  // first byte not yet loaded
  uint64_t bits;        // the next bit is bit 63
  unsigned count;       // bits of `bits` not yet consumed

  static constexpr unsigned kRefillBits = 56;

  // Reads the 8 bytes at `next`: the buffer's zeroed tail keeps that in
  // bounds while the cursor is below BitInput::SafeEnd().
  void Refill() {
    uint64_t v;
    std::memcpy(&v, next, 8);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#else
    uint64_t be = 0;
    for (int i = 0; i < 8; i++) be = be << 8 | next[i];
    v = be;
#endif
    bits |= v >> count;
    next += (63 - count) >> 3;
    count |= kRefillBits;
  }
  uint32_t Peek16() const { return static_cast<uint32_t>(bits >> 48); }
  void Skip(unsigned n) {
    bits <<= n;
    count -= n;
  }
  // N <= 16; N = 0 reads nothing and answers 0.
  uint32_t ReadBits(unsigned n) {
    const uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
};

class BitInput {
 public:
  // Bytes one decoded item may consume at most between two refill checks.
  // A RAR 2.0 match takes under 8 bytes, a table header under 600 bits when
  // checked per symbol; 64 leaves room for either decoder's largest step.
  static constexpr size_t kMaxStepBytes = 64;
  static constexpr size_t kBufferSize = 0x10000;

  // No exception may leave the library's C calls: a buffer that cannot be
  // had leaves the input not Ready(), which its owner answers with "out of
  // memory".
  BitInput() : buffer_(new (std::nothrow) uint8_t[kBufferSize + kMaxStepBytes + 8]) {
    if (Ready()) Clear();
  }
  bool Ready() const { return buffer_ != nullptr; }

  // Starts a new stream on a byte boundary.
  void Reset(ReadPackedFn source, void* opaque) {
    source_ = source;
    opaque_ = opaque;
    Clear();
    Refill();
  }

  // True when fewer than kMaxStepBytes bytes are buffered ahead: time for
  // Refill(), which also tells an overrun once the source is exhausted.
  bool NeedsRefill() const { return pos_ + kMaxStepBytes > end_; }

  // Tops the buffer up from the source. Answers false on a read error or
  // when the position has gone past the end of the packed data.
  bool Refill() {
    if (!sourceDone_ && pos_ + kMaxStepBytes > end_) {
      const size_t keep = end_ > pos_ ? end_ - pos_ : 0;
      if (keep != 0 && pos_ != 0) std::memmove(buffer_.get(), buffer_.get() + pos_, keep);
      consumedBefore_ += pos_;
      pos_ = 0;
      end_ = keep;
      while (end_ < kBufferSize) {
        const ptrdiff_t got = source_ ? source_(opaque_, buffer_.get() + end_, kBufferSize - end_) : 0;
        if (got < 0) readError_ = true;
        if (got <= 0) {
          sourceDone_ = true;
          break;
        }
        end_ += static_cast<size_t>(got);
      }
      std::memset(buffer_.get() + end_, 0, kMaxStepBytes + 8);
    }
    return !readError_ && !Overrun();
  }

  // The next 16 bits, the first one in bit 15. Reading past the end of the
  // data gives zero bits.
  uint32_t Peek16() const {
    // One big-endian 32-bit load; the zeroed tail keeps it in bounds.
    uint32_t v;
    std::memcpy(&v, buffer_.get() + pos_, 4);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#else
    const uint8_t* p = buffer_.get() + pos_;
    v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
#endif
    return (v >> (16 - bit_)) & 0xFFFF;
  }

  void Skip(unsigned bits) {
    bit_ += bits;
    pos_ += bit_ >> 3;
    bit_ &= 7;
    // Stay inside the zeroed tail even if a caller skips on without
    // refilling; Overrun() still reports it.
    if (pos_ > end_ + kMaxStepBytes) pos_ = end_ + kMaxStepBytes;
  }

  uint32_t ReadBits(unsigned bits) {
    const uint32_t v = Peek16() >> (16 - bits);
    Skip(bits);
    return v;
  }

  // Skips to the next byte boundary (nothing when already on one).
  void AlignToByte() {
    if (bit_ != 0) Skip(8 - bit_);
  }

  // A whole byte from the current bit position.
  uint32_t ReadByte() { return ReadBits(8); }

  // True once more bits were consumed than the packed data holds.
  bool Overrun() const { return sourceDone_ && (pos_ > end_ || (pos_ == end_ && bit_ != 0)); }

  bool ReadError() const { return readError_; }

  // True when every packed byte has been consumed (the reader is on a byte
  // boundary at the end of the data, or past it).
  bool AtEnd() const { return sourceDone_ && pos_ >= end_; }

  // The hot-loop form: a cursor may run until its position reaches
  // SafeEnd(), at most one item past it, before SetCursor() and the next
  // refill check. Once the source is exhausted that is the data's end: the
  // zeroed tail holds what an item read past it, and Overrun() tells.
  BitCursor Cursor() const { return BitCursor{buffer_.get(), pos_, bit_}; }
  void SetCursor(const BitCursor& c) {
    pos_ = c.pos;
    bit_ = c.bit;
  }
  size_t SafeEnd() const {
    if (sourceDone_) return end_;
    return end_ > kMaxStepBytes ? end_ - kMaxStepBytes : 0;
  }

  // The same for the 64-bit buffer: filled from the current position.
  BitBuffer64 Buffer64() const {
    BitBuffer64 b{buffer_.get() + pos_, 0, 0};
    b.Refill();
    b.Skip(bit_);
    return b;
  }
  void SetBuffer64(const BitBuffer64& b) {
    const size_t consumed = static_cast<size_t>(b.next - buffer_.get()) * 8 - b.count;
    pos_ = consumed >> 3;
    bit_ = static_cast<unsigned>(consumed & 7);
  }
  const uint8_t* SafeEndPointer() const { return buffer_.get() + SafeEnd(); }

  // The position in bits from the stream's first byte.
  uint64_t BitPosition() const { return (consumedBefore_ + pos_) * 8 + bit_; }
  // The stream offset of the buffer's first byte, to place a cursor's position.
  uint64_t BufferOffset() const { return consumedBefore_; }

 private:
  void Clear() {
    pos_ = end_ = 0;
    bit_ = 0;
    consumedBefore_ = 0;
    sourceDone_ = false;
    readError_ = false;
    // Only the tail past the valid bytes is ever read unfilled; Refill()
    // zeroes it. A whole-buffer clear per entry would cost more than many
    // small entries' decoding.
    std::memset(buffer_.get(), 0, kMaxStepBytes + 8);
  }

  std::unique_ptr<uint8_t[]> buffer_;
  size_t pos_ = 0;        // byte of the next bit
  size_t end_ = 0;        // valid bytes in the buffer
  unsigned bit_ = 0;      // bits of buffer_[pos_] already used, 0..7
  uint64_t consumedBefore_ = 0;
  bool sourceDone_ = false;
  bool readError_ = false;
  ReadPackedFn source_ = nullptr;
  void* opaque_ = nullptr;
};

}  // namespace unrar
