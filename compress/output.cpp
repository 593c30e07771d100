/*
 * Moves one entry's bytes both ways: input is read from memory or a file and added to the CRC,
 * while coded bytes gather in one buffer that is padded, enciphered and passed to the sink.
 * ResetEntryOutput starts an entry once the buffer is open, and FinishOutput ends it by pushing
 * out the pending bits. The first nonzero status stands and turns later flushes into no-ops.
 */
#include "compress/output.h"

#include <cstring>
#include <memory>
#include <new>

#include "compress/cipher.h"
#include "compress/match_state.h"
#include "common/checksum.h"
#include "interface/status.h"

bool OpenOutputBuffer(Encoder& enc) {
  enc.outBuffer.reset(new (std::nothrow) uint8_t[kOutBufferSize]());
  OutputState& out = enc.out;
  out.outBuffer = enc.outBuffer.get();
  out.bitFree = 8;
  out.bitAcc = 0;
  out.outCount = 0;
  if (out.outBuffer == nullptr) {
    SetEncoderStatus(enc, status::noMemory);
    return false;
  }
  return true;
}

void CloseOutputBuffer(Encoder& enc) {
  OutputState& out = enc.out;
  if (out.outBuffer == enc.outBuffer.get()) out.outBuffer = nullptr;
  enc.outBuffer.reset();
  out.outCount = 0;
  out.bitFree = 8;
  out.bitAcc = 0;
}

void ResetBitWriter(Encoder& enc) {
  OutputState& out = enc.out;
  out.bitFree = 8;
  out.bitAcc = 0;
  out.reportedBytes = 0;
}

void ResetEntryOutput(Encoder& enc) {
  ResetBitWriter(enc);
  OutputState& out = enc.out;
  out.outCount = 0;
  out.fileCrc = 0;
  out.grownFlag = 0;
  out.incompressible = 0;
  out.unpackedSize = 0;
  out.packedSize = 0;
}

int32_t ReadInput(Encoder& enc, uint8_t* buffer, int32_t size) {
  if (size <= 0) return 0;
  EntryCoding& entry = enc.entry;
  int32_t count;
  if (entry.source != nullptr) {
    // A memory source is clipped to what remains: 100 bytes asked for with 30 left gives 30, and
    // the next call gives 0.
    count = std::min(size, entry.sourceLeft);
    memcpy(buffer, entry.source, static_cast<size_t>(count));
    entry.source += count;
    entry.sourceLeft -= count;
  } else {
    count = FileRead(buffer, size, entry.input);
  }
  if (count < 0) {
    SetEncoderStatus(enc, status::fileError);
    return 0;
  }
  OutputState& out = enc.out;
  if (count > 0) out.fileCrc = CrcUpdate(out.fileCrc, buffer, static_cast<size_t>(count));
  return count;
}

bool PassToSink(Encoder& enc, const uint8_t* data, int32_t count) {
  OutputState& out = enc.out;
  const int32_t answer = enc.sink.flush(enc.sink.user, data, count, out.consumedBytes);
  out.packedSize += count;
  if (out.packedSize > out.unpackedSize) out.grownFlag = 1;
  if (out.incompressible == 0 && out.consumedBytes >= kIncompressibleProbe && out.packedSize > out.consumedBytes) {
    // Stored whatever the rest holds: the parse runs out as after a cancel,
    // and the stored copy reads the file again.
    out.incompressible = 1;
    out.grownFlag = 1;
    enc.finder.bytesLeft = std::min(enc.finder.bytesLeft, kCancelRunOut);
  }
  if (answer != 0) {
    StopEncoder(enc, answer);
    return false;
  }
  return true;
}

void FlushOutput(Encoder& enc, const uint8_t* carry, int32_t carryCount) {
  if (EncoderFailed(enc)) return;
  OutputState& out = enc.out;
  int32_t length = out.outCount;
  if (length > 0 && enc.entry.encryptionFlag == 1) {
    // Round a last, short buffer up to whole cipher blocks. The pad bytes
    // are cleared so that the same input always gives the same archive.
    int32_t pad = (length % 16 != 0) ? 16 - length % 16 : 0;
    // A length of 20 gets 12 pad bytes and becomes 32. A full buffer of 16384 is already a
    // multiple of 16, so the padding stays inside it.
    std::memset(out.outBuffer + length, 0, static_cast<size_t>(pad));
    length += pad;
    EncipherOutput(enc.cipher, enc.entry.cipherVersion, out.outBuffer, length);
  }
  if (!PassToSink(enc, out.outBuffer, length)) return;
  // Only now has the sink had the old contents, so the front may be overwritten. The early returns
  // leave outCount full, which makes PutByte drop what follows.
  if (carryCount > 0) std::memcpy(out.outBuffer, carry, static_cast<size_t>(carryCount));
  out.outCount = carryCount;
}

void FinishOutput(Encoder& enc) {
  // After a cancel or a failure the sink is not asked again.
  if (!EncoderFailed(enc)) {
    const int32_t answer = enc.sink.flush(enc.sink.user, nullptr, 0, enc.out.consumedBytes);
    if (answer != 0) StopEncoder(enc, answer);
  }
  // Seven zero bits complete a partly filled byte but add none when nothing is pending: with
  // bitFree 3 one byte goes out and four spare zeros are discarded below.
  PutBits(enc, 7, 0);
  FlushOutput(enc, nullptr, 0);
  enc.out.bitFree = 8;
  enc.out.bitAcc = 0;
}
