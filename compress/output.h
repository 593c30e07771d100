// The output stage of one entry: a 16 KB buffer that the encoders fill bit by
// bit (most significant bit first), enciphered and handed to the encoder's
// sink when full; also the input side (reads with the running CRC).
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compress/encoder.h"
#include "compress/match_state.h"

constexpr int32_t kOutBufferSize = 16384;

// A failure (or a cancel) stands: nothing more is read or written.
inline bool EncoderFailed(const Encoder& enc) { return *enc.status != 0; }
inline void SetEncoderStatus(Encoder& enc, int32_t value) {
  if (*enc.status == 0) *enc.status = value;
}
// A failure or cancel met at a flush: recorded, and the running parse ends
// within kCancelRunOut more positions.
inline void StopEncoder(Encoder& enc, int32_t value) {
  SetEncoderStatus(enc, value);
  enc.finder.bytesLeft = std::min(enc.finder.bytesLeft, kCancelRunOut);
}

bool OpenOutputBuffer(Encoder& enc);
void CloseOutputBuffer(Encoder& enc);
void ResetEntryOutput(Encoder& enc);
void ResetBitWriter(Encoder& enc);
int32_t ReadInput(Encoder& enc, uint8_t* buffer, int32_t size);
// One buffer of enciphered data (count bytes) to the sink, with the input
// consumed by then (out.consumedBytes); false when the sink answers a stop.
bool PassToSink(Encoder& enc, const uint8_t* data, int32_t count);
void FlushOutput(Encoder& enc, const uint8_t* carry, int32_t carryCount);
void FinishOutput(Encoder& enc);

inline void PutByte(Encoder& enc, uint32_t byte) {
  OutputState& out = enc.out;
  if (out.outCount + 1 > kOutBufferSize) {
    uint8_t carry = static_cast<uint8_t>(byte);
    FlushOutput(enc, &carry, 1);
    return;
  }
  out.outBuffer[out.outCount++] = static_cast<uint8_t>(byte);
}

// Appends the low count bits of value (1..16 bits, nothing set above them).
inline void PutBits(Encoder& enc, int32_t count, uint32_t value) {
  OutputState& out = enc.out;
  int32_t free = out.bitFree;
  if (count < free) {
    out.bitFree = free - count;
    out.bitAcc |= value << (free - count);
    return;
  }
  int32_t rest = count - free;
  PutByte(enc, ((value >> rest) | out.bitAcc) & 0xFF);
  if (rest < 8) {
    out.bitFree = 8 - rest;
    out.bitAcc = (value << (8 - rest)) & 0xFF;
  } else {
    PutByte(enc, (value >> (rest - 8)) & 0xFF);
    out.bitFree = 16 - rest;
    out.bitAcc = (value << (16 - rest)) & 0xFF;
  }
}

// The bit writer kept in registers for an encoder's inner loop. Bits gather
// in a 64-bit accumulator and leave as whole bytes through the PutByte rule
// (same bytes, same flushes as PutBits); while the buffer has room, eight
// bytes are stored at once and the whole ones counted, without a branch on
// how many bits are pending. The constructor takes over the pending bits of
// the output state and Close hands them back; no other writer may run in
// between.
class BitSink {
 public:
  explicit BitSink(Encoder& enc) : enc_(enc) {
    const OutputState& out = enc.out;
    bits_ = 8 - out.bitFree;
    acc_ = (out.bitAcc & 0xFF) >> out.bitFree;
    buffer_ = out.outBuffer;
    count_ = out.outCount;
  }
  // The low count bits of value (0..32 bits, nothing set above them).
  void Put(int count, uint32_t value) {
    Add(count, value);
    Flush();
  }
  // The same without writing yet: at most 56 bits may be added between
  // flushes (Put flushes).
  void Add(int count, uint32_t value) {
    acc_ = (acc_ << count) | value;
    bits_ += count;
  }
  // The whole bytes out; at most 7 bits stay behind.
  void Flush() {
    if (count_ + 8 <= kOutBufferSize) {
      // The pending bits at the top, most significant first in memory.
      uint64_t top = acc_ << (63 - bits_) << 1;
      if constexpr (std::endian::native == std::endian::little) top = __builtin_bswap64(top);
      std::memcpy(buffer_ + count_, &top, sizeof top);
      count_ += bits_ >> 3;
      bits_ &= 7;
      return;
    }
    while (bits_ >= 8) {
      bits_ -= 8;
      Byte(static_cast<uint8_t>(acc_ >> bits_));
    }
  }
  void Close() {
    Flush();
    OutputState& out = enc_.out;
    out.outCount = count_;
    out.bitFree = 8 - bits_;
    out.bitAcc = static_cast<uint32_t>(acc_ << (8 - bits_)) & 0xFF;
  }

 private:
  void Byte(uint8_t byte) {
    if (count_ + 1 > kOutBufferSize) {
      // The buffer is full: out it goes, and this byte starts the next one
      // (or is dropped once a failure stands, as with PutByte).
      enc_.out.outCount = count_;
      FlushOutput(enc_, &byte, 1);
      count_ = enc_.out.outCount;
      return;
    }
    buffer_[count_++] = byte;
  }

  Encoder& enc_;
  uint64_t acc_;
  int bits_;  // pending bits in the low end of acc_
  uint8_t* buffer_;
  int32_t count_;
};
