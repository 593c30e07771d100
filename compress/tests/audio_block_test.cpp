// Audio blocks of odd and even lengths: the residuals are written starting
// from the channel the block was predicted from, and the channel reached is
// where the next block (or the next file's table switch) continues.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compress/block_encoder.h"
#include "compress/symbol_store.h"
#include "compress/tests/encoder_harness.h"
#include "compress/tests/rar20_block_walker.h"
#include "testing/pcm_samples.h"
#include "testing/test_archive.h"
#include "testing/test_context.h"

namespace {

using testing_support::TempDir;

// Two interleaved 8-bit waves, one on even and one on odd positions, each with its own amplitude
// and frequency. PHASE is the piece's position in the whole sound, so pieces made one after
// another join into one continuous wave: a piece with phase 5001 begins with an odd-channel byte.
std::vector<uint8_t> Wave(size_t size, size_t phase) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i++) {
    size_t k = i + phase;
    double t = static_cast<double>(k / 2);
    double v = (k % 2 ? 50.0 : 70.0) * std::sin(t * (k % 2 ? 0.043 : 0.027));
    // Amplitudes of at most 70 keep the sample within 58..198, so the cast to a byte never wraps.
    out[i] = static_cast<uint8_t>(128 + static_cast<int>(v));
  }
  return out;
}

// The raw bytes of the block being coded, handed to the encoder once.
const std::vector<uint8_t>* pendingRaw = nullptr;
// True from the moment a test sets pendingRaw until RawRange takes it.
bool RawAvailable(Encoder&, int32_t) { return pendingRaw != nullptr; }
// Clears pendingRaw, so one piece cannot serve two blocks. It needs a piece to be pending, and the
// vector must outlive the use of the returned pointer.
const uint8_t* RawRange(Encoder&, int32_t* length) {
  const std::vector<uint8_t>* raw = pendingRaw;
  pendingRaw = nullptr;
  *length = static_cast<int32_t>(raw->size());
  return raw->data();
}

// Each length must stay within the 14336 symbols of StoreLiteral's limit; a longer piece would be
// coded early, before its raw bytes are pending.
struct AudioCase {
  std::vector<size_t> blocks;  // raw lengths of the first file's audio blocks
};
void PrintTo(const AudioCase& c, std::ostream* os) {
  *os << c.blocks.size() << " blocks, the first " << (c.blocks.empty() ? 0 : c.blocks[0]) << " bytes";
}

class AudioLengths : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioLengths, DecodeWithEveryReaderInASolidChain) {
  const AudioCase c = GetParam();
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<uint8_t> sound;
  for (size_t length : c.blocks) {
    // The phase is read before the piece is appended, so it is the total length of the earlier
    // pieces.
    pieces.push_back(Wave(length, sound.size()));
    sound.insert(sound.end(), pieces.back().begin(), pieces.back().end());
  }
  std::vector<uint8_t> text(2000);
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<uint8_t>("after the sound "[i % 16]);

  TempDir dir;
  std::vector<test_archive::Entry> entries;
  {
    encoder_harness::Stream stream(dir);
    ArchiveContext& context = stream.Context();
    context.solidArchive = 1;
    context.optimalSelected = 1;
    stream.Enc().optimal = true;
    stream.Enc().settings.multimedia = 1;
    stream.Enc().hooks.audioRangeAvailable = RawAvailable;
    stream.Enc().hooks.blockRawRange = RawRange;
    stream.BeginEntry(true, static_cast<int32_t>(sound.size()));
    for (size_t b = 0; b < pieces.size(); b++) {
      // One literal per raw byte, so the buffered symbols and the pending raw range cover the same
      // bytes.
      for (uint8_t byte : pieces[b]) StoreLiteral<14336>(stream.Enc(), byte);
      pendingRaw = &pieces[b];
      // The last piece stays buffered for EndEntry, so its audio check comes after that call.
      if (b + 1 < pieces.size()) {
        EncodeBlock(stream.Enc(), 1);
        // As in NextSymbolSlot, the count restarts after a block is coded, so the next piece fills
        // the buffer from slot 0.
        stream.Enc().symbols.symbolCount = 0;
        EXPECT_TRUE(BlockIsAudio(stream.Enc())) << "block " << b;
      }
    }
    std::vector<uint8_t> packed = stream.EndEntry();
    EXPECT_TRUE(BlockIsAudio(stream.Enc()));
    entries.push_back({"sound.raw", packed, static_cast<uint32_t>(sound.size()), test_archive::Crc(sound), 0, 0});

    stream.BeginEntry(false, static_cast<int32_t>(text.size()));
    for (size_t i = 0; i < 16; i++) StoreLiteral<14336>(stream.Enc(), text[i]);
    // The text has a period of 16, so matches at distance 16 copy their own output. The remaining
    // 1984 bytes take seven matches of 255 and one of 199: the second to seventh are stored as
    // kRepeatLast, the last as kRepeatLast + 1 because only its length differs.
    for (size_t done = 16; done < text.size(); done += 255)
      StoreMatch<14336>(stream.Enc(), static_cast<int32_t>(std::min<size_t>(255, text.size() - done)), 16);
    packed = stream.EndEntry();
    EXPECT_FALSE(BlockIsAudio(stream.Enc()));
    entries.push_back({"text.txt", packed, static_cast<uint32_t>(text.size()), test_archive::Crc(text), 0x10, 0});
    stream.Enc().hooks = OptimalParserHooks{};
    // The pieces are local to the test; a pointer left here would dangle in the next one.
    pendingRaw = nullptr;
  }
  auto r = test_archive::VerifyWithOracle(dir, entries, {sound, text}, true);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// GoogleTest allows only letters, digits and underscores here, and names must be unique: {7001,
// 6000} gives Blocks_7001_6000.
std::string Name(const ::testing::TestParamInfo<AudioCase>& info) {
  std::string name = "Blocks";
  for (size_t length : info.param.blocks) {
    name += '_';
    name += std::to_string(length);
  }
  return name;
}

// Blocks whose channel count changes: a block with fewer channels than the
// channel reached starts at channel 0, as the decoder does.
TEST(AudioChannels, FollowTheSampleLayoutFromBlockToBlock) {
  using testing_support::PcmLayout;
  // Asks for 44 bytes more than needed and cuts the first 44, leaving exactly SIZE bytes.
  auto samples = [](PcmLayout layout, size_t size, uint32_t seed) {
    std::vector<uint8_t> wav = testing_support::PcmSamplesOfSize(layout, size + 44, seed);
    return std::vector<uint8_t>(wav.begin() + 44, wav.begin() + 44 + static_cast<long>(size));
  };
  // The sizes leave the channel reached out of range for the next layout: 9003 bytes over four
  // channels end at channel 3 before a one-channel block, and 8002 end at channel 2 before a
  // two-channel one.
  const std::vector<std::vector<uint8_t>> pieces = {samples(PcmLayout::kStereo16, 9003, 1),
                                                    samples(PcmLayout::kMono8, 7001, 2),
                                                    samples(PcmLayout::kStereo16, 8002, 3),
                                                    samples(PcmLayout::kMono16, 6001, 4)};
  std::vector<uint8_t> sound;
  for (const auto& piece : pieces) sound.insert(sound.end(), piece.begin(), piece.end());

  TempDir dir;
  std::vector<test_archive::Entry> entries;
  {
    encoder_harness::Stream stream(dir);
    ArchiveContext& context = stream.Context();
    context.optimalSelected = 1;
    stream.Enc().optimal = true;
    stream.Enc().settings.multimedia = 1;
    stream.Enc().hooks.audioRangeAvailable = RawAvailable;
    stream.Enc().hooks.blockRawRange = RawRange;
    stream.BeginEntry(true, static_cast<int32_t>(sound.size()));
    for (size_t b = 0; b < pieces.size(); b++) {
      for (uint8_t byte : pieces[b]) StoreLiteral<14336>(stream.Enc(), byte);
      pendingRaw = &pieces[b];
      if (b + 1 < pieces.size()) {
        EncodeBlock(stream.Enc(), 1);
        stream.Enc().symbols.symbolCount = 0;
      }
    }
    std::vector<uint8_t> packed = stream.EndEntry();
    entries.push_back({"sound.raw", packed, static_cast<uint32_t>(sound.size()), test_archive::Crc(sound), 0, 0});
    stream.Enc().hooks = OptimalParserHooks{};
    pendingRaw = nullptr;
  }
  rar20_walk::Walker walker;
  ASSERT_TRUE(walker.Walk(entries[0].packed, sound.size(), true));
  // One character per block, its channel count: 16-bit stereo is predicted as four byte channels,
  // 16-bit mono as two.
  EXPECT_EQ(std::string(walker.kinds.begin(), walker.kinds.end()), "4142");
  auto r = test_archive::VerifyWithOracle(dir, entries, {sound}, false);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Odd lengths make a later block start on the wave's odd channel: with 5001, 4001 and 3001 the
// blocks start at offsets 0, 5001 and 9002, and the entry ends after 12003 bytes, again off a
// pair.
INSTANTIATE_TEST_SUITE_P(OddAndEven, AudioLengths,
                         ::testing::Values(AudioCase{{8000}}, AudioCase{{8001}}, AudioCase{{7001, 6000}},
                                           AudioCase{{5001, 4001, 3001}}),
                         Name);

}  // namespace
