// Runs the output stage and the block encoder into a temporary file, so tests
// can code hand-made symbol streams and hand them to the readers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compress/block_encoder.h"
#include "compress/cipher.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "testing/test_context.h"
#include "testing/test_support.h"

namespace encoder_harness {

class Stream {
 public:
  explicit Stream(const testing_support::TempDir& dir) : path_(dir / "stream.bin") {
    context.archiveHandle = FileOpen(path_.c_str(), "wb");
    // An encoder without a match finder: the symbols come from the test.
    enc_ = std::make_unique<Encoder>();
    enc_->sink = HostSink(context);
    context.encoder = Released<Encoder>(enc_.get(), [](Encoder*) {});  // the host sink reports its output
    enc_->status = &context.archiveStatus;
    EXPECT_TRUE(OpenOutputBuffer(*enc_));
    EXPECT_TRUE(OpenBlockEncoder(*enc_));
  }
  ~Stream() {
    CloseBlockEncoder(*enc_);
    CloseOutputBuffer(*enc_);
    if (context.archiveHandle != kInvalidHandle) FileClose(context.archiveHandle);
  }
  Encoder& Enc() { return *enc_; }
  ArchiveContext& Context() { return context; }
  // Starts an entry; the first of a chain resets the block encoder.
  void BeginEntry(bool chainStart, int32_t size, const std::string& password = "") {
    start_ = FileTell(context.archiveHandle);
    Encoder& enc = *enc_;
    enc.entry = HostEntryCoding(context);
    ResetEntryOutput(enc);
    if (!password.empty()) PrepareCryptKeys(enc.cipher, password.c_str());
    if (chainStart) ResetBlockEncoder(enc);
    ResetBitWriter(enc);
    enc.out.unpackedSize = size;
    if (!chainStart) WriteTableSwitch(enc);
  }
  std::vector<uint8_t> EndEntry() {
    FinishBlocks(*enc_);
    int32_t end = FileTell(context.archiveHandle);
    FileClose(context.archiveHandle);
    std::vector<uint8_t> all = testing_support::ReadFileBytes(path_);
    context.archiveHandle = FileOpen(path_.c_str(), "v");
    FileSeek(context.archiveHandle, 0, 2);
    return std::vector<uint8_t>(all.begin() + start_, all.begin() + end);
  }

 private:
  ArchiveContext context = testing_support::FreshContext();
  std::string path_;
  std::unique_ptr<Encoder> enc_;
  int32_t start_ = 0;
};

}  // namespace encoder_harness
