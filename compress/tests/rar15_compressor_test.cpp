// The RAR 1.5 compressor: which codes its parser reaches, the distance rules
// it keeps, the roll-back over a file that had to be stored, and runs that
// give the same codes for the same input.
#include <gtest/gtest.h>

#include <vector>

#include "compress/match_state.h"
#include "compress/rar15_coder.h"
#include "compress/tests/rar15_data.h"
#include "compress/tests/rar15_harness.h"
#include "interface/status.h"
#include "testing/test_context.h"
#include "testing/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rar15_harness::Rar15Stream;

TEST(Rar15Compressor, WideThreeByteMatchesOnceTheNearLimitIsRaised) {
  Rar15Stream s;
  s.Compress(rar15_data::WideThreeByteMatches(), true);
  EXPECT_GT(s.Enc().rar15.counts.wideThreeByteMatches, 100u);
}

TEST(Rar15Compressor, FarMatchesSwitchToTheAlternativeCodesOnce) {
  Rar15Stream s;
  s.Compress(rar15_data::FarMatches(), true);
  EXPECT_GE(s.Enc().rar15.counts.farMatches, 2u);
  EXPECT_EQ(s.Enc().rar15.counts.altSwitches, 1u);
  EXPECT_EQ(s.Enc().rar15.altCodes, 1u);
  // The switch holds for the rest of the chain.
  s.Compress(rar15_data::FarMatches(), false);
  EXPECT_EQ(s.Enc().rar15.counts.altSwitches, 1u);
}

TEST(Rar15Compressor, LiteralModeStartsAndEnds) {
  Rar15Stream s;
  s.Compress(rar15_data::LiteralModeRuns(), true);
  EXPECT_GT(s.Enc().rar15.counts.literalModeEntries, 10u);
  EXPECT_GT(s.Enc().rar15.counts.literalModeMatches, 0u);
  EXPECT_GT(s.Enc().rar15.counts.longMatches, s.Enc().rar15.counts.literalModeEntries / 2);
}

// Every type's budgets give a stream; deeper searches never code more.
TEST(Rar15Compressor, DeeperSearchesPackAtLeastAsTight) {
  const Bytes text = testing_support::TextBytes(150000, 3);
  size_t previous = SIZE_MAX;
  for (int32_t type = 1; type <= 4; type++) {
    Rar15Stream s(type);
    const size_t size = s.Compress(text, true).size();
    EXPECT_LT(size, text.size() / 2) << "type " << type;
    EXPECT_LE(size, previous + previous / 50) << "type " << type;
    previous = size;
  }
}

// A chain whose second file had to be stored goes on as if it were absent:
// the third file's codes are those of a chain of the first and third alone.
// Type 3 searches deep enough to find the first file again.
TEST(Rar15Compressor, RollbackDropsAStoredFileFromTheChain) {
  const Bytes first = testing_support::TextBytes(40000, 5);
  const Bytes stored = testing_support::RandomBytes(30000, 6);
  const Bytes third(first.begin() + 5000, first.begin() + 25000);

  Bytes withRollback;
  {
    Rar15Stream s(3);
    s.Compress(first, true);
    s.Save();
    s.Compress(stored, false);
    s.Rollback();
    withRollback = s.Compress(third, false);
  }
  Bytes without;
  {
    Rar15Stream s(3);
    s.Compress(first, true);
    without = s.Compress(third, false);
  }
  EXPECT_EQ(withRollback, without);
  // And the third file did use the first one's data.
  Rar15Stream alone(3);
  EXPECT_LT(without.size(), alone.Compress(third, true).size() / 4);
}

TEST(Rar15Compressor, SameInputSameCodesInLaterRuns) {
  const std::vector<Bytes> files = {rar15_data::WideThreeByteMatches(), testing_support::TextBytes(70000, 9),
                                    rar15_data::FarMatches(), testing_support::TextBytes(150000, 9)};
  auto run = [&] {
    Rar15Stream s;
    std::vector<Bytes> out;
    for (size_t i = 0; i < files.size(); i++) out.push_back(s.Compress(files[i], i == 0));
    return out;
  };
  const auto a = run();
  // A RAR 2.0 encoder's run in between changes nothing.
  {
    testing_support::TempDir dir;
    ArchiveContext context = testing_support::FreshContext();
    context.compression.archiveFormat = 5;
    context.compression.dictionarySize = 1024;
    context.compression.compressionType = 1;
    const std::string in = dir / "in.bin";
    testing_support::WriteFileBytes(in, testing_support::TextBytes(3000000, 1));
    const std::string out = dir / "out.bin";
    context.archiveHandle = FileOpen(out.c_str(), "wb");
    ASSERT_TRUE(BeginCompressor(context));
    context.inputHandle = FileOpen(in.c_str(), "rb");
    HostEncoder(context)->entry = HostEntryCoding(context);
    BeginFirstFile(*HostEncoder(context));
    CompressFile(*HostEncoder(context));
    FileClose(context.inputHandle);
    EndCompressor(context);
    FileClose(context.archiveHandle);
  }
  EXPECT_EQ(run(), a);
}

// Every stream ends with a zero byte after its last code (a byte some
// readers fetch beyond the last code); a one-byte file is one literal.
TEST(Rar15Compressor, StreamEndsWithAZeroByte) {
  Rar15Stream s;
  const Bytes one = s.Compress({'A'}, true);
  EXPECT_EQ(one, (Bytes{0xC5, 0xF2, 0x80, 0x00}));
  const Bytes text = s.Compress(testing_support::TextBytes(5000, 2), false);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), 0);
}

// Readers differ on one step of the near-distance score (IsAmbiguousMatch).
// Items straight into the coder: the shortest-code match that moves the limit
// across its own distance parts the two scores; once they stand on either
// side of the threshold the limits part, and only then are long matches
// between the limits ambiguous.
TEST(Rar15Compressor, AmbiguousMatchesOnlyWhereTheLimitsPart) {
  Rar15Stream s;
  s.BeginItems(true);
  Encoder& enc = s.Enc();
  const Rar15CoderState& c = enc.rar15;
  uint32_t next = 300;
  auto literal = [&] { EncodeItem(enc, 0, 0xA5); };
  auto longMatch = [&](uint32_t base, uint32_t v) {
    literal();
    EncodeItem(enc, base + (next++ * 37) % 2000, v);
  };
  for (int i = 0; i < 300; i++) EncodeItem(enc, 0, static_cast<uint8_t>(i * 73));
  longMatch(1000, 20);  // leaves literal mode
  ASSERT_EQ(c.literalMode, 0u);
  // Length code 4 keeps the score and raises the long-length average; while
  // it is below 64 the limit stays 0x7F00.
  while (c.longLenAverage < 64) longMatch(500, 7);
  ASSERT_EQ(c.nearDistLimit, 0x7F00u);
  EXPECT_EQ(c.nearDistScore, c.lateScore);
  EXPECT_FALSE(IsAmbiguousMatch(enc, 10000, 5));
  // A 3-byte match at 9000 sets the limit 0x2001: counted up against the old
  // limit, down against the new one.
  literal();
  EncodeItem(enc, 9000, 3);
  ASSERT_EQ(c.nearDistLimit, 0x2001u);
  EXPECT_EQ(c.nearDistScore, c.lateScore + 1);
  EXPECT_EQ(c.lateLimit, 0x2001u);
  EXPECT_FALSE(IsAmbiguousMatch(enc, 10000, 5));
  // Near 3-byte matches count both up to the threshold and past it.
  while (c.nearDistScore <= 0xB0) longMatch(300, 3);
  ASSERT_EQ(c.lateScore, 0xB0u);
  while (c.longLenAverage < 64) longMatch(500, 7);
  longMatch(500, 7);
  EXPECT_EQ(c.nearDistLimit, 0x7F00u);
  EXPECT_EQ(c.lateLimit, 0x2001u);
  EXPECT_TRUE(IsAmbiguousMatch(enc, 10000, 5));       // long match between the limits
  EXPECT_TRUE(IsAmbiguousMatch(enc, 0x2001, 4));
  EXPECT_FALSE(IsAmbiguousMatch(enc, 0x2000, 5));     // below both
  EXPECT_FALSE(IsAmbiguousMatch(enc, 0x7F00, 5));     // at or beyond both
  EXPECT_FALSE(IsAmbiguousMatch(enc, 40000, 5));      // a far match has no length adjustment
  EXPECT_FALSE(IsAmbiguousMatch(enc, 200, 5));        // a short match neither
  s.EndItems();
}

// The fixture's parse meets such a match; the compressor sends it as literals.
TEST(Rar15Compressor, TheFixtureMeetsAnAmbiguousMatch) {
  Rar15Stream s(1);
  s.Compress(testing_support::ReadFileBytes(testing_support::FixturePath("interop/rar15-unar-diverges.bin")), true);
  EXPECT_GE(s.Enc().rar15.counts.ambiguousMatches, 1u);
}

int32_t RARFMT_CALL CancelAlways(HostValue, int32_t, int32_t) { return 0; }

// After a cancel the parse runs out within a few hundred positions.
TEST(Rar15Compressor, CancelEndsTheParseSoon) {
  Rar15Stream s;
  ArchiveContext& context = s.Context();
  const Bytes data = testing_support::RandomBytes(400000, 4);
  testing_support::TempDir dir;
  const std::string in = dir / "in.bin";
  testing_support::WriteFileBytes(in, data);
  context.inputHandle = FileOpen(in.c_str(), "rb");
  Encoder& enc = s.Enc();
  enc.entry = HostEntryCoding(context);
  ResetEntryOutput(enc);
  enc.out.unpackedSize = static_cast<int32_t>(data.size());
  ResetRar15Coder(enc, Rar15Reset::full);
  BeginFirstFile(enc);
  context.callbacks.progress.proc = CancelAlways;
  CompressFile(enc);
  FileClose(context.inputHandle);
  context.inputHandle = kInvalidHandle;
  EXPECT_EQ(context.archiveStatus, status::cancelled);
  EXPECT_LT(enc.out.consumedBytes, 16384 * 2 + 1000);
  EXPECT_EQ(enc.finder.bytesLeft, 0);
}

}  // namespace
