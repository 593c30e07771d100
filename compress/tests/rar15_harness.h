// Runs the plug-in's RAR 1.5 compressor into a temporary file, so that tests
// can code whole files with its parser, or items straight into its coder, and
// get back each file's packed bytes.
//
//   rar15_harness::Rar15Stream s;
//   auto packed = s.Compress(data, true);        // first file of a chain
//   auto next = s.Compress(more, false);         // the chain goes on
//
//   s.BeginItems(true);                          // items into the coder
//   EncodeItem(s.Enc(), 0, 'a');                 // literal
//   EncodeItem(s.Enc(), 1, 5);                   // match: distance 1, length 5
//   auto items = s.EndItems();
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/cipher.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "compress/rar15_coder.h"
#include "compress/entry_data.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "testing/test_context.h"
#include "testing/test_support.h"

namespace rar15_harness {

class Rar15Stream {
 public:
  explicit Rar15Stream(int32_t type = 1) : path_(dir_ / "stream.bin") {
    context.compression.archiveFormat = 4;
    context.compression.dictionarySize = 1024;
    context.compression.compressionType = type;
    context.solidArchive = 1;
    context.archiveHandle = FileOpen(path_.c_str(), "wb");
    EXPECT_TRUE(BeginCompressor(context));
  }
  ~Rar15Stream() {
    EndCompressor(context);
    if (context.archiveHandle != kInvalidHandle) FileClose(context.archiveHandle);
  }
  Rar15Stream(const Rar15Stream&) = delete;
  Rar15Stream& operator=(const Rar15Stream&) = delete;

  Encoder& Enc() { return *HostEncoder(context); }
  ArchiveContext& Context() { return context; }

  // One file through the parser and the coder, as the per-file step codes
  // it: chainStart begins a new chain.
  std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, bool chainStart) {
    const std::string in = dir_ / "in.bin";
    testing_support::WriteFileBytes(in, data);
    context.inputHandle = FileOpen(in.c_str(), "rb");
    start_ = FileTell(context.archiveHandle);
    CompressRar15Data(Enc(), HostEntryCoding(context), static_cast<int64_t>(data.size()), chainStart ? 1 : 0);
    FileClose(context.inputHandle);
    context.inputHandle = kInvalidHandle;
    EXPECT_EQ(Enc().out.consumedBytes, static_cast<int32_t>(data.size()));
    return End();
  }

  // Keeps the compressor's state, and puts it back to what was kept.
  void Save() { SaveCompressorState(Enc()); }
  void Rollback() { RestoreCompressorState(Enc()); }

  // Items straight into the coder; chainStart gives the full reset.
  void BeginItems(bool chainStart) {
    Begin(INT32_MAX);
    ResetRar15Coder(Enc(), chainStart ? Rar15Reset::full : Rar15Reset::perFile);
  }
  std::vector<uint8_t> EndItems() {
    FinishRar15Stream(Enc());
    return End();
  }

 private:
  void Begin(int32_t size) {
    start_ = FileTell(context.archiveHandle);
    Enc().entry = HostEntryCoding(context);
    ResetEntryOutput(Enc());
    Enc().out.fileCrc = 0xFFFFFFFFu;
    Enc().out.unpackedSize = size;
  }
  std::vector<uint8_t> End() {
    int32_t end = FileTell(context.archiveHandle);
    FileClose(context.archiveHandle);
    std::vector<uint8_t> all = testing_support::ReadFileBytes(path_);
    context.archiveHandle = FileOpen(path_.c_str(), "v");
    FileSeek(context.archiveHandle, 0, 2);
    return std::vector<uint8_t>(all.begin() + start_, all.begin() + end);
  }

  ArchiveContext context = testing_support::FreshContext();
  testing_support::TempDir dir_;
  std::string path_;
  int32_t start_ = 0;
};

}  // namespace rar15_harness
