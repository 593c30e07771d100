// The output stage of one entry: a 16 KB buffer that the encoders fill bit by
// bit (most significant bit first), enciphered and written to the archive when
// full; also the input side (reads with the running CRC) and progress reports.
// All state is context.output.
#pragma once
#include <cstdint>

#include "interface/context.h"

constexpr int32_t kOutBufferSize = 16384;

int OpenOutputBuffer();
void CloseOutputBuffer();
void ResetEntryOutput();
void ResetBitWriter();
int32_t ReadInput(uint8_t* buffer, int32_t size);
void FlushOutput(const uint8_t* carry, int32_t carryCount);
void FinishOutput();
void ReportProgress();

inline void PutByte(uint32_t byte) {
  OutputState& out = context.output;
  if (out.outCount + 1 > kOutBufferSize) {
    uint8_t carry = static_cast<uint8_t>(byte);
    FlushOutput(&carry, 1);
    return;
  }
  out.outBuffer[out.outCount++] = static_cast<uint8_t>(byte);
}

// Appends the low count bits of value (1..16 bits, nothing set above them).
inline void PutBits(int32_t count, uint32_t value) {
  OutputState& out = context.output;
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
