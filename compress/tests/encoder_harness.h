// Runs the output stage and the block encoder into a temporary file, so tests
// can code hand-made symbol streams and hand them to the readers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/block_encoder.h"
#include "compress/cipher.h"
#include "compress/output.h"
#include "interface/context.h"
#include "testing/test_support.h"

namespace encoder_harness {

class Stream {
 public:
  explicit Stream(const testing_support::TempDir& dir) : path_(dir / "stream.bin") {
    context = ArchiveContext{};
    context.archiveHandle = FileOpen(path_.c_str(), "wb");
    EXPECT_EQ(OpenOutputBuffer(), 1);
    EXPECT_EQ(OpenBlockEncoder(), 1);
  }
  ~Stream() {
    CloseBlockEncoder();
    CloseOutputBuffer();
    if (context.archiveHandle != kInvalidHandle) FileClose(context.archiveHandle);
    context = ArchiveContext{};
  }
  // Starts an entry; the first of a chain resets the block encoder.
  void BeginEntry(bool chainStart, int32_t size, const std::string& password = "") {
    start_ = FileTell(context.archiveHandle);
    ResetEntryOutput();
    if (!password.empty()) PrepareCryptKeys(password.c_str());
    if (chainStart) ResetBlockEncoder();
    ResetBitWriter();
    context.output.unpackedSize = size;
    if (!chainStart) WriteTableSwitch();
  }
  std::vector<uint8_t> EndEntry() {
    FinishBlocks();
    int32_t end = FileTell(context.archiveHandle);
    FileClose(context.archiveHandle);
    std::vector<uint8_t> all = testing_support::ReadFileBytes(path_);
    context.archiveHandle = FileOpen(path_.c_str(), "v");
    FileSeek(context.archiveHandle, 0, 2);
    return std::vector<uint8_t>(all.begin() + start_, all.begin() + end);
  }

 private:
  std::string path_;
  int32_t start_ = 0;
};

}  // namespace encoder_harness
