/*
 * Drives the packed output path by hand, without a parser: bits go into the output buffer, full
 * buffers go through the sink to a real archive file, and the tests compare that file's bytes. The
 * fixture ties one encoder to one context, so a failure or cancel on the output side shows in the
 * context's status. A test puts its bits, calls FinishOutput to push out the tail, and only then
 * reads the file back, which closes it. Other cases cover padding of enciphered data, the progress
 * callback and its power to cancel, and the input reader with its running CRC.
 */
#include "compress/output.h"
#include "testing/test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compress/cipher.h"
#include "compress/encoder.h"
#include "compress/match_state.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/status.h"
#include "testing/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Opens a fresh archive file and the output buffer for each test.
class OutputTest : public ::testing::Test {
 protected:
  // The encoder shares the context's status field, and the context points back at the encoder. The
  // deleter does nothing because enc is a fixture member that the context must not free.
  void SetUp() override {
    path = dir / "out.bin";
    context.archiveHandle = FileOpen(path.c_str(), "wb");
    ASSERT_NE(context.archiveHandle, kInvalidHandle);
    enc.sink = HostSink(context);
    context.encoder = Released<Encoder>(&enc, [](Encoder*) {});  // the host sink reports its output
    enc.status = &context.archiveStatus;
    ASSERT_TRUE(OpenOutputBuffer(enc));
    ResetEntryOutput(enc);
    // Set after ResetEntryOutput, an order that each later reset in these tests repeats.
    enc.out.unpackedSize = 1 << 20;
  }
  void TearDown() override {
    CloseOutputBuffer(enc);
    if (context.archiveHandle != kInvalidHandle) FileClose(context.archiveHandle);
  }
  // Ends the archive file: the handle is marked invalid so that TearDown does not close it twice,
  // and a test that wants to write again must open a new one.
  std::vector<uint8_t> Written() {
    FileClose(context.archiveHandle);
    context.archiveHandle = kInvalidHandle;
    return ReadFileBytes(path);
  }
  ArchiveContext context = testing_support::FreshContext();
  TempDir dir;
  std::string path;
  Encoder enc;
};

TEST_F(OutputTest, BitsFillBytesMostSignificantFirst) {
  PutBits(enc, 3, 0b101);
  // 3 bits of 8 are used, so 5 are free; 101 followed by 10011 then gives 10110011, which is 0xB3.
  EXPECT_EQ(enc.out.bitFree, 5);
  PutBits(enc, 5, 0b10011);  // exactly the free bits: the byte completes
  EXPECT_EQ(enc.out.bitFree, 8);
  EXPECT_EQ(enc.out.outCount, 1);
  PutBits(enc, 16, 0xBEEF);  // two whole bytes, nothing pending
  EXPECT_EQ(enc.out.bitFree, 8);
  PutBits(enc, 4, 0xA);
  PutBits(enc, 16, 0x1234);  // spans three bytes
  EXPECT_EQ(enc.out.bitFree, 4);
  // The pending 4 bits hold 0x4 and are filled up with zeros, hence the last byte 0x40.
  FinishOutput(enc);
  EXPECT_EQ(Written(), (std::vector<uint8_t>{0xB3, 0xBE, 0xEF, 0xA1, 0x23, 0x40}));
}

TEST_F(OutputTest, FinishOnByteBoundaryAddsNothing) {
  PutBits(enc, 8, 0x5A);
  FinishOutput(enc);
  // With no bits pending there is nothing to pad, so the tail stays at one byte.
  EXPECT_EQ(enc.out.packedSize, 1);
  EXPECT_EQ(Written(), std::vector<uint8_t>{0x5A});
}

TEST_F(OutputTest, FullBufferIsWrittenAndCarryStartsTheNext) {
  for (int i = 0; i < kOutBufferSize + 3; i++) PutBits(enc, 8, static_cast<uint32_t>(i & 0xFF));
  // packedSize counts only what has left the buffer; the 3 carried bytes join it when FinishOutput
  // runs.
  EXPECT_EQ(enc.out.packedSize, kOutBufferSize);
  EXPECT_EQ(enc.out.outCount, 3);
  FinishOutput(enc);
  std::vector<uint8_t> data = Written();
  ASSERT_EQ(data.size(), static_cast<size_t>(kOutBufferSize + 3));
  for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(data[i], i & 0xFF);
}

// The register bit writer of the encoders' loops against PutBits: the same
// bytes, the same flushes at full buffers, and the pending bits handed back
// and forth in the middle of a byte. Fields of 0..32 bits, put one by one or
// gathered (up to 56 bits) before a flush.
TEST_F(OutputTest, BitSinkWritesWhatPutBitsWrites) {
  struct Field {
    int count;
    uint32_t value;
    bool flush;  // the sink flushes after it (Put, or Add then Flush)
  };
  std::vector<Field> fields;
  uint32_t seed = 12345;
  auto next = [&seed] {
    // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped.
    // That leaves 24 bits per call, which is why a 32-bit value below takes two calls.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int gathered = 0;
  for (int i = 0; i < 60000; i++) {
    const int count = static_cast<int>(next() % 33);
    // Count 0 is handled apart because shifting a 32-bit value by 32 is undefined. For count 5 the
    // mask is ~0u >> 27, or 31.
    const uint32_t value = count == 0 ? 0 : (next() | next() << 24) & (~0u >> (32 - count));
    // With 40 bits gathered and 20 to come, 60 would pass the limit, so the field before is made
    // to flush and the new group starts at 20.
    if (gathered + count > 56) fields.back().flush = true, gathered = 0;
    gathered += count;
    const bool flush = next() % 3 == 0;
    if (flush) gathered = 0;
    fields.push_back({count, value, flush});
  }
  fields.back().flush = true;
  auto write = [&](bool sink) {
    ResetEntryOutput(enc);
    enc.out.unpackedSize = 1 << 20;
    PutBits(enc, 3, 5);  // a pending partial byte to take over
    size_t i = 0;
    // The cut at the halfway point may fall inside a gathered group, so Close has to hand over
    // bits that were added but not flushed.
    for (size_t part : {fields.size() / 2, fields.size()}) {
      if (sink) {
        BitSink bits(enc);
        for (; i < part; i++) {
          // Even indexes use Put and odd ones Add with Flush, so both ways of ending a group are
          // compared.
          if (fields[i].flush && i % 2 == 0) {
            bits.Put(fields[i].count, fields[i].value);
          } else {
            bits.Add(fields[i].count, fields[i].value);
            if (fields[i].flush) bits.Flush();
          }
        }
        bits.Close();
      } else {
        for (; i < part; i++) {
          const Field& f = fields[i];
          // Fields wider than 16 bits go in as two calls, high part first: 20 bits of 0xABCDE
          // become 4 bits of 0xA and 16 bits of 0xBCDE.
          if (f.count > 16) PutBits(enc, f.count - 16, f.value >> 16);
          if (f.count > 0) PutBits(enc, std::min(f.count, 16), f.value & 0xFFFF);
        }
      }
      EXPECT_GT(enc.out.packedSize, 0);  // flushed at least once
      PutBits(enc, 5, 0x11);                         // the plain writer in between
    }
    FinishOutput(enc);
  };
  write(false);
  std::vector<uint8_t> plain = Written();
  // Written closed the first file; opening with "wb" empties it, so the second run is compared
  // alone.
  context.archiveHandle = FileOpen(path.c_str(), "wb");
  write(true);
  EXPECT_EQ(Written(), plain);
  EXPECT_GT(plain.size(), 4u * kOutBufferSize);
}

TEST_F(OutputTest, EncipheredTailIsRoundedWithZeroPad) {
  context.encryptionFlag = 1;
  context.cipherVersion = 20;
  // Leave non-zero bytes behind the tail from an earlier, fuller buffer.
  std::memset(enc.out.outBuffer, 0xEE, kOutBufferSize);
  // Taken from the context after the encryption fields are set, so that the entry reflects them.
  enc.entry = HostEntryCoding(context);
  PrepareCryptKeys(enc.cipher, "pw");
  for (int i = 0; i < 17; i++) PutBits(enc, 8, 0x41);
  FinishOutput(enc);
  // 17 bytes are rounded up to the next multiple of 16.
  EXPECT_EQ(enc.out.packedSize, 32);
  std::vector<uint8_t> data = Written();
  ASSERT_EQ(data.size(), 32u);
  // A separate state with the same password deciphers both blocks, in the order they were written.
  CipherState check{};
  PrepareCryptKeys(check, "pw");
  DecipherBlock(check, data.data());
  DecipherBlock(check, data.data() + 16);
  for (int i = 0; i < 17; i++) EXPECT_EQ(data[i], 0x41);
  for (int i = 17; i < 32; i++) EXPECT_EQ(data[i], 0) << i;
}

TEST_F(OutputTest, StreamCipherTailIsRoundedToo) {
  context.encryptionFlag = 1;
  context.cipherVersion = 15;
  enc.entry = HostEntryCoding(context);
  PrepareCryptKeys(enc.cipher, "pw");
  for (int i = 0; i < 17; i++) PutBits(enc, 8, 0x41);
  FinishOutput(enc);
  EXPECT_EQ(enc.out.packedSize, 32);
  EXPECT_EQ(Written().size(), 32u);
}

TEST_F(OutputTest, EmptyEncipheredEntryWritesNothing) {
  context.encryptionFlag = 1;
  context.cipherVersion = 20;
  enc.entry = HostEntryCoding(context);
  PrepareCryptKeys(enc.cipher, "pw");
  FinishOutput(enc);
  // Zero is already a multiple of 16, so no block of padding appears.
  EXPECT_EQ(enc.out.packedSize, 0);
  EXPECT_TRUE(Written().empty());
}

TEST_F(OutputTest, GrownFlagRisesWhenPackedExceedsFile) {
  enc.out.unpackedSize = 2;
  PutBits(enc, 16, 0xFFFF);
  FinishOutput(enc);
  EXPECT_EQ(enc.out.grownFlag, 0);  // 2 bytes: not larger
  // Starts a new entry, so the second packed size is 3 and not 5; 3 exceeds the file's 2 bytes and
  // raises the flag.
  ResetEntryOutput(enc);
  enc.out.unpackedSize = 2;
  PutBits(enc, 16, 0xFFFF);
  PutBits(enc, 8, 1);
  FinishOutput(enc);
  EXPECT_EQ(enc.out.grownFlag, 1);
}

struct ProgressLog {
  std::vector<int32_t> percent, delta;
  int32_t answer = 1;
};
// Global because the callback is a plain function that captures nothing; each test that uses it
// resets it first.
ProgressLog progressLog;
int32_t RARFMT_CALL RecordProgress(HostValue, int32_t percent, int32_t delta) {
  progressLog.percent.push_back(percent);
  progressLog.delta.push_back(delta);
  return progressLog.answer;
}

TEST_F(OutputTest, ProgressScalesLargeFilesAndReportsNewBytes) {
  progressLog = ProgressLog{};
  context.callbacks.progress.proc = RecordProgress;
  enc.out.unpackedSize = 100 << 20;  // 100 MB
  enc.out.consumedBytes = 75 << 20;
  ReportEntryProgress(context, enc.out);
  enc.out.consumedBytes = (75 << 20) + 1000;
  ReportEntryProgress(context, enc.out);
  ASSERT_EQ(progressLog.percent.size(), 2u);
  // 75 MB times 100 is 7864320000, too large for 32 bits, so the percentage needs scaling or wider
  // arithmetic.
  EXPECT_EQ(progressLog.percent[0], 75);
  EXPECT_EQ(progressLog.delta[0], 75 << 20);
  // The second report carries only the bytes since the first one, not the total.
  EXPECT_EQ(progressLog.delta[1], 1000);
}

TEST_F(OutputTest, CancelStopsWritingAndShortensTheParse) {
  progressLog = ProgressLog{};
  progressLog.answer = 0;
  context.callbacks.progress.proc = RecordProgress;
  enc.finder.bytesLeft = 1 << 20;
  for (int i = 0; i < kOutBufferSize; i++) PutBits(enc, 8, 1);
  PutBits(enc, 8, 1);  // the first flush asks the host, which cancels
  EXPECT_EQ(context.archiveStatus, status::cancelled);
  EXPECT_EQ(enc.finder.bytesLeft, kCancelRunOut);
  // Three more buffers' worth is accepted but dropped: the file keeps just the one buffer written
  // by the flush that asked the host.
  for (int i = 0; i < 3 * kOutBufferSize; i++) PutBits(enc, 8, 1);
  FinishOutput(enc);
  EXPECT_EQ(context.archiveStatus, status::cancelled);
  EXPECT_EQ(Written().size(), static_cast<size_t>(kOutBufferSize));
}

TEST_F(OutputTest, ReadInputKeepsCrcAndFailsCleanly) {
  std::string in = dir / "in.bin";
  testing_support::WriteFileText(in, "123456789");
  context.inputHandle = FileOpen(in.c_str(), "rb");
  enc.entry.input = context.inputHandle;
  enc.out.fileCrc = 0xFFFFFFFFu;
  uint8_t buffer[16];
  EXPECT_EQ(ReadInput(enc, buffer, 4), 4);
  // A short read at the end of the file returns what was left, 5 of 16 bytes; the next call
  // returns 0.
  EXPECT_EQ(ReadInput(enc, buffer, 16), 5);
  EXPECT_EQ(ReadInput(enc, buffer, 16), 0);
  // 0xCBF43926 is the standard CRC-32 check value for "123456789". It matches only if the CRC
  // carries on across the 4-byte and 5-byte reads; the final inversion is done here.
  EXPECT_EQ(~enc.out.fileCrc, 0xCBF43926u);
  FileClose(context.inputHandle);
  context.inputHandle = kInvalidHandle;
  enc.entry.input = kInvalidHandle;
  // The return value is 0 as at the end of the file, so the status has to tell a failure apart.
  EXPECT_EQ(ReadInput(enc, buffer, 16), 0);
  EXPECT_EQ(context.archiveStatus, status::fileError);
}

}  // namespace
