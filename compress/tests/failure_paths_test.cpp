// Behaviour at the edges the normal paths never reach: a failure standing
// while the parse runs, a block without symbols, passwords too long for the
// key set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress/block_encoder.h"
#include "compress/cipher.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/match_state.h"
#include "compress/output.h"
#include "compress/tests/encoder_harness.h"
#include "compress/tests/rar20_reference_decoder.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "interface/status.h"
#include "testing/test_context.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempDir;

// Once a failure stands, the parse codes what the window holds and reads
// nothing more: the input stays where the first window ended.
class FailedParse : public ::testing::TestWithParam<int32_t> {};

TEST_P(FailedParse, ReadsNoMoreInput) {
  const int32_t kb = GetParam();
  const int32_t window = 2 * kb * 1024;
  TempDir dir;
  ArchiveContext context = testing_support::FreshContext();
  context.compression.archiveFormat = 5;
  context.compression.dictionarySize = kb;
  context.compression.compressionType = 1;
  std::string in = dir / "in.bin";
  std::string out = dir / "out.bin";
  testing_support::WriteFileBytes(in, testing_support::RandomBytes(static_cast<size_t>(window) * 2, 5));
  context.archiveHandle = FileOpen(out.c_str(), "wb");
  context.inputHandle = FileOpen(in.c_str(), "rb");
  ASSERT_TRUE(BeginCompressor(context));
  Encoder& enc = *HostEncoder(context);
  enc.entry = HostEntryCoding(context);
  ResetEntryOutput(enc);
  BeginFirstFile(enc);
  ResetBlockEncoder(enc);
  ResetBitWriter(enc);
  enc.out.unpackedSize = window * 2;
  EXPECT_EQ(FileTell(context.inputHandle), window);
  SetStatus(context, status::fileError);
  CompressFile(enc);
  EXPECT_EQ(FileTell(context.inputHandle), window);
  EXPECT_LE(enc.finder.bytesLeft, 0);
  EXPECT_LE(enc.out.consumedBytes, window);
  FinishBlocks(enc);
  EndCompressor(context);
  EXPECT_EQ(context.archiveStatus, status::fileError);
  FileClose(context.inputHandle);
  FileClose(context.archiveHandle);
  EXPECT_TRUE(testing_support::ReadFileBytes(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Dictionaries, FailedParse, ::testing::Values(64, 128, 1024));

// A block without symbols (the input failed at once) is still a well-formed
// block whose closing code decodes, in a solid archive or not.
class EmptyBlock : public ::testing::TestWithParam<int> {};

TEST_P(EmptyBlock, HasCompleteTablesAndAClosingCode) {
  TempDir dir;
  std::vector<uint8_t> packed;
  {
    encoder_harness::Stream stream(dir);
    ArchiveContext& context = stream.Context();
    context.solidArchive = GetParam();
    stream.BeginEntry(true, 1);
    packed = stream.EndEntry();
    EXPECT_EQ(context.archiveStatus, 0);
  }
  ASSERT_FALSE(packed.empty());
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(rar20_reference::DecodeLiteralBlock(packed, 1, decoded));
  EXPECT_EQ(decoded, std::vector<uint8_t>{0});  // the closing code is symbol 0
}

INSTANTIATE_TEST_SUITE_P(SolidOrNot, EmptyBlock, ::testing::Values(0, 1));

// Passwords are cut to the 255 bytes the key set-up holds; every byte up to
// there counts.
CipherState KeysOf(const std::string& password) {
  CipherState cipher{};
  PrepareCryptKeys(cipher, password.c_str());
  return cipher;
}

bool SameKeys(const CipherState& a, const CipherState& b) {
  return std::memcmp(a.blockKeys, b.blockKeys, sizeof a.blockKeys) == 0 &&
         std::memcmp(a.subst, b.subst, sizeof a.subst) == 0 &&
         std::memcmp(a.streamKeys, b.streamKeys, sizeof a.streamKeys) == 0;
}

TEST(LongPassword, IsCutToTheKeySetUpsBuffer) {
  std::string longest;
  for (int i = 0; i < 263; i++) longest += static_cast<char>('!' + i % 90);
  const CipherState cut = KeysOf(longest.substr(0, kCipherPasswordMax));
  EXPECT_TRUE(SameKeys(KeysOf(longest), cut));
  EXPECT_TRUE(SameKeys(KeysOf(longest.substr(0, 256)), cut));
  EXPECT_FALSE(SameKeys(KeysOf(longest.substr(0, kCipherPasswordMax - 1)), cut));
}

}  // namespace
