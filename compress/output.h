// The output stage of one entry: a 16 KB buffer that the encoders fill bit by
// bit (most significant bit first), enciphered and written to the archive when
// full; also the input side (reads with the running CRC) and progress reports.
// The state is the archive context's on the host's thread, a worker's own
// on a worker.
#pragma once
#include <cstdint>

#include "interface/context.h"

constexpr int32_t kOutBufferSize = 16384;

// An encoder on a worker thread: its own output state, input and status,
// and a sink that takes each flush in order: its enciphered data (maybe
// none) and the input consumed by then; data null is the progress point
// before the last flush. The host's thread has
// none and works on the archive context.
struct EncoderWorker {
  OutputState output;
  FileHandle input;
  int32_t status;
  bool (*cancelled)(void* user);
  void (*deliver)(void* user, const uint8_t* data, int32_t count, int32_t consumed);
  void* user;
};
inline thread_local EncoderWorker* encoderWorker = nullptr;

inline OutputState& EncoderOutput() {
  EncoderWorker* worker = encoderWorker;
  return worker != nullptr ? worker->output : context.output;
}
// A failure (or a cancel) stands: nothing more is read or written.
inline bool EncoderFailed() {
  EncoderWorker* worker = encoderWorker;
  return worker != nullptr ? worker->status != 0 : context.archiveStatus != 0;
}
inline void SetEncoderStatus(int32_t value) {
  EncoderWorker* worker = encoderWorker;
  if (worker == nullptr) {
    SetStatus(value);
  } else if (worker->status == 0) {
    worker->status = value;
  }
}

int OpenOutputBuffer();
void CloseOutputBuffer();
void ResetEntryOutput();
void ResetBitWriter();
int32_t ReadInput(uint8_t* buffer, int32_t size);
void FlushOutput(const uint8_t* carry, int32_t carryCount);
void FinishOutput();
void ReportProgress();

inline void PutByte(uint32_t byte) {
  OutputState& out = EncoderOutput();
  if (out.outCount + 1 > kOutBufferSize) {
    uint8_t carry = static_cast<uint8_t>(byte);
    FlushOutput(&carry, 1);
    return;
  }
  out.outBuffer[out.outCount++] = static_cast<uint8_t>(byte);
}

// Appends the low count bits of value (1..16 bits, nothing set above them).
inline void PutBits(int32_t count, uint32_t value) {
  OutputState& out = EncoderOutput();
  int32_t free = out.bitFree;
  if (count < free) {
    out.bitFree = free - count;
    out.bitAcc |= value << (free - count);
    return;
  }
  int32_t rest = count - free;
  PutByte(((value >> rest) | out.bitAcc) & 0xFF);
  if (rest < 8) {
    out.bitFree = 8 - rest;
    out.bitAcc = (value << (8 - rest)) & 0xFF;
  } else {
    PutByte((value >> (rest - 8)) & 0xFF);
    out.bitFree = 16 - rest;
    out.bitAcc = (value << (16 - rest)) & 0xFF;
  }
}

// The bit writer kept in registers for an encoder's inner loop. Bits gather
// in a 64-bit accumulator and leave as whole bytes through the PutByte rule
// (same bytes, same flushes as PutBits). The constructor takes over the
// pending bits of the output state and Close hands them back; no other
// writer may run in between.
class BitSink {
 public:
  BitSink() {
    const OutputState& out = EncoderOutput();
    bits_ = 8 - out.bitFree;
    acc_ = (out.bitAcc & 0xFF) >> out.bitFree;
    buffer_ = out.outBuffer;
    count_ = out.outCount;
  }
  // The low count bits of value (0..16 bits, nothing set above them).
  void Put(int count, uint32_t value) {
    acc_ = (acc_ << count) | value;
    bits_ += count;
    if (bits_ >= 32) Drain();
  }
  void Close() {
    while (bits_ >= 8) {
      bits_ -= 8;
      Byte(static_cast<uint8_t>(acc_ >> bits_));
    }
    OutputState& out = EncoderOutput();
    out.outCount = count_;
    out.bitFree = 8 - bits_;
    out.bitAcc = static_cast<uint32_t>(acc_ << (8 - bits_)) & 0xFF;
  }

 private:
  // Four whole bytes out; at most 16 bits stay behind.
  void Drain() {
    bits_ -= 32;
    uint32_t word = static_cast<uint32_t>(acc_ >> bits_);
    if (count_ + 4 <= kOutBufferSize) {
      buffer_[count_] = static_cast<uint8_t>(word >> 24);
      buffer_[count_ + 1] = static_cast<uint8_t>(word >> 16);
      buffer_[count_ + 2] = static_cast<uint8_t>(word >> 8);
      buffer_[count_ + 3] = static_cast<uint8_t>(word);
      count_ += 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<uint8_t>(word >> shift));
    }
  }
  void Byte(uint8_t byte) {
    if (count_ + 1 > kOutBufferSize) {
      // The buffer is full: out it goes, and this byte starts the next one
      // (or is dropped once a failure stands, as with PutByte).
      EncoderOutput().outCount = count_;
      FlushOutput(&byte, 1);
      count_ = EncoderOutput().outCount;
      return;
    }
    buffer_[count_++] = byte;
  }

  uint64_t acc_;
  int bits_;  // pending bits in the low end of acc_
  uint8_t* buffer_;
  int32_t count_;
};
