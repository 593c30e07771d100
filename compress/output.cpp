#include "compress/output.h"

#include <cstring>
#include <memory>
#include <new>

#include "compress/cipher.h"
#include "compress/match_state.h"
#include "format/crc32.h"
#include "interface/status.h"


namespace {
thread_local std::unique_ptr<uint8_t[]> outBufferStorage;

// A worker's flush: the data, and the input consumed by then, go to its
// sink, which writes them and reports progress on the host's thread.
void DeliverOutput(EncoderWorker& worker, OutputState& out, int32_t length) {
  worker.deliver(worker.user, out.outBuffer, length, out.consumedBytes);
  out.packedSize += length;
  if (worker.cancelled(worker.user)) {
    SetEncoderStatus(status::cancelled);
    matchFinder.bytesLeft = kCancelRunOut;
  }
}
}

int OpenOutputBuffer() {
  outBufferStorage.reset(new (std::nothrow) uint8_t[kOutBufferSize]());
  OutputState& out = EncoderOutput();
  out.outBuffer = outBufferStorage.get();
  out.bitFree = 8;
  out.bitAcc = 0;
  out.outCount = 0;
  if (out.outBuffer == nullptr) {
    SetEncoderStatus(status::noMemory);
    return 0;
  }
  return 1;
}

void CloseOutputBuffer() {
  outBufferStorage.reset();
  OutputState& out = EncoderOutput();
  out.outBuffer = nullptr;
  out.outCount = 0;
  out.bitFree = 8;
  out.bitAcc = 0;
}

void ResetBitWriter() {
  OutputState& out = EncoderOutput();
  out.bitFree = 8;
  out.bitAcc = 0;
  out.reportedBytes = 0;
}

void ResetEntryOutput() {
  ResetBitWriter();
  OutputState& out = EncoderOutput();
  out.outCount = 0;
  out.fileCrc = 0;
  out.grownFlag = 0;
  out.unpackedSize = 0;
  out.packedSize = 0;
}

int32_t ReadInput(uint8_t* buffer, int32_t size) {
  if (size <= 0) return 0;
  EncoderWorker* worker = encoderWorker;
  int32_t count = FileRead(buffer, size, worker != nullptr ? worker->input : context.inputHandle);
  if (count < 0) {
    SetEncoderStatus(status::fileError);
    return 0;
  }
  if (count > 0) EncoderOutput().fileCrc = CrcUpdate(EncoderOutput().fileCrc, buffer, static_cast<size_t>(count));
  return count;
}

void FlushOutput(const uint8_t* carry, int32_t carryCount) {
  if (EncoderFailed()) return;
  OutputState& out = EncoderOutput();
  int32_t length = out.outCount;
  int32_t written = 0;
  if (length > 0 && context.encryptionFlag == 1) {
    // Round a last, short buffer up to whole cipher blocks. The pad bytes
    // are cleared so that the same input always gives the same archive.
    int32_t pad = (length % 16 != 0) ? 16 - length % 16 : 0;
    std::memset(out.outBuffer + length, 0, static_cast<size_t>(pad));
    length += pad;
    EncipherOutput(out.outBuffer, length);
  }
  if (EncoderWorker* worker = encoderWorker) {
    DeliverOutput(*worker, out, length);
    if (out.packedSize > out.unpackedSize) out.grownFlag = 1;
    if (carryCount > 0) std::memcpy(out.outBuffer, carry, static_cast<size_t>(carryCount));
    out.outCount = carryCount;
    return;
  }
  if (length > 0) {
    written = FileWrite(out.outBuffer, length, context.archiveHandle);
    if (written > 0) out.packedSize += written;
  }
  if (context.optimalSelected == 0) ReportProgress();
  if (out.packedSize > out.unpackedSize) out.grownFlag = 1;
  if (written != length) {
    SetStatus(status::shortWrite);
    return;
  }
  if (carryCount > 0) std::memcpy(out.outBuffer, carry, static_cast<size_t>(carryCount));
  out.outCount = carryCount;
}

void FinishOutput() {
  if (EncoderWorker* worker = encoderWorker) {
    worker->deliver(worker->user, nullptr, 0, worker->output.consumedBytes);
  } else if (context.optimalSelected == 0 && context.archiveStatus == 0) {
    // After a cancel or a failure the host is not asked again.
    ReportProgress();
  }
  PutBits(7, 0);
  FlushOutput(nullptr, 0);
  EncoderOutput().bitFree = 8;
  EncoderOutput().bitAcc = 0;
}

void ReportProgress() {
  const auto& callback = context.callbacks.progress;
  if (callback.proc == nullptr) return;
  OutputState& out = EncoderOutput();
  int32_t consumed = out.consumedBytes;
  int32_t size = out.unpackedSize;
  while (consumed >= 0x1400000) {  // keep consumed * 100 within 31 bits
    consumed >>= 1;
    size >>= 1;
  }
  int32_t percent = size > 0 ? consumed * 100 / size : 100;
  if (callback.proc(callback.host, percent, out.consumedBytes - out.reportedBytes) == 0) {
    SetStatus(status::cancelled);
    matchFinder.bytesLeft = kCancelRunOut;
  }
  out.reportedBytes = out.consumedBytes;
}
