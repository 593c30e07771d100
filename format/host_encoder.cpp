/*
 * Keeps the encoder of an archive write in the archive context and ties it to the host.
 * BeginCompressor builds it with a sink whose user pointer is the context, so the context must
 * outlive the encoder; EndCompressor releases it. Coded buffers come back through FlushToArchive,
 * which writes them and, unless the optimal parser is selected, reports progress from the
 * encoder's output state. A stop by the host or a failed write sets the status and goes back to
 * the encoder as a nonzero answer.
 */
#include "format/host_encoder.h"

#include <memory>

#include "compress/block_pipeline.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

void ReleaseEncoder(Encoder* enc) {
  CloseOutputBuffer(*enc);
  delete enc;
}

// The host's thread writes every buffer into the archive as it comes; the
// optimal parser reports its progress on its own.
int32_t FlushToArchive(void* user, const uint8_t* data, int32_t count, int32_t) {
  ArchiveContext& context = *static_cast<ArchiveContext*>(user);
  OutputState& out = context.encoder->out;
  const bool report = context.optimalSelected == 0;
  if (data == nullptr) return report ? ReportEntryProgress(context, out) : 0;
  // An empty buffer counts as written. Progress is reported even after a failed write, and a
  // cancel then takes precedence over shortWrite in the answer.
  const bool written = count <= 0 || ArchiveWrite(context, data, count);
  const int32_t answer = report ? ReportEntryProgress(context, out) : 0;
  if (answer != 0) return answer;
  if (!written) {
    SetStatus(context, status::shortWrite);
    return status::shortWrite;
  }
  return 0;
}

int32_t ProgressToHost(void* user, int32_t percent, int32_t bytes) {
  ArchiveContext& context = *static_cast<ArchiveContext*>(user);
  const auto& callback = context.callbacks.progress;
  // A nonzero answer from the host means go on; without a callback the work is never cancelled
  // here.
  if (callback.proc == nullptr || callback.proc(callback.host, percent, bytes) != 0) return 0;
  SetStatus(context, status::cancelled);
  return status::cancelled;
}

}  // namespace

bool BeginCompressor(ArchiveContext& context) {
  EndCompressor(context);
  const CompressionSettings& c = context.compression;
  // A solid stream keeps one encoder for all its files: its tables may as
  // well be resident at once, on huge pages.
  const EncoderSettings settings{c.archiveFormat, c.dictionarySize, c.compressionType, c.multimedia,
                                 context.solidArchive != 0};
  std::unique_ptr<Encoder> enc = CreateEncoder(settings, HostSink(context), &context.archiveStatus);
  if (!enc) {
    SetStatus(context, status::noMemory);
    return false;
  }
  context.encoder = Released<Encoder>(enc.release(), ReleaseEncoder);
  // FlushToArchive reads this flag to decide whether it reports progress itself.
  context.optimalSelected = context.encoder->optimal ? 1 : 0;
  // A solid chain's blocks are coded behind its parser when there is a
  // processor to spare.
  if (EntryThreadCount(context) > 1) EnableBlockPipeline(*context.encoder);
  return true;
}

void EndCompressor(ArchiveContext& context) {
  // The count is read from the encoder, so it must be added before the reset destroys it.
  if (context.encoder) context.blocksCodedBehind += BlocksCodedBehindParser(*context.encoder);
  context.encoder.reset();
}

Encoder* HostEncoder(ArchiveContext& context) { return context.encoder.get(); }

int EntryThreadCount(const ArchiveContext& context) {
  return context.workerLimit > 0 ? context.workerLimit : CountUsableProcessors();
}

EncoderSink HostSink(ArchiveContext& context) { return EncoderSink{FlushToArchive, ProgressToHost, &context}; }

EntryCoding HostEntryCoding(ArchiveContext& context) {
  return EntryCoding{context.inputHandle, context.cipherVersion, context.encryptionFlag, context.solidArchive,
                     context.writePassword};
}

int32_t ReportEntryProgress(ArchiveContext& context, OutputState& out) {
  const auto& callback = context.callbacks.progress;
  if (callback.proc == nullptr) return 0;
  int32_t consumed = out.consumedBytes;
  int32_t size = out.unpackedSize;
  // Both values are halved together, which keeps their ratio: 50,000,000 of 100,000,000 becomes
  // 12,500,000 of 25,000,000, still 50 percent. An entry of size 0 reports 100.
  while (consumed >= 0x1400000) {  // keep consumed * 100 within 31 bits
    consumed >>= 1;
    size >>= 1;
  }
  int32_t percent = size > 0 ? consumed * 100 / size : 100;
  const int answer = callback.proc(callback.host, percent, out.consumedBytes - out.reportedBytes);
  out.reportedBytes = out.consumedBytes;
  if (answer != 0) return 0;
  SetStatus(context, status::cancelled);
  return status::cancelled;
}
