#include "compress/block_encoder.h"
#include "testing/test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "compress/audio_predictor.h"
#include "compress/huffman_code.h"
#include "compress/rar20_tables.h"
#include "compress/symbol_store.h"
#include "compress/table_coding.h"
#include "compress/tests/encoder_harness.h"
#include "testing/test_archive.h"

namespace {

using testing_support::TempDir;

struct CodeCase {
  std::vector<uint16_t> freq;
  int limit;
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> codes;
};

const CodeCase kCodeCases[] = {
    // Nothing counted: symbols 0 and 1 get one bit each.
    {{0, 0, 0, 0}, 15, {1, 1, 0, 0}, {0, 1, 0, 0}},
    // One symbol counted (above 1): it pairs with symbol 0.
    {{0, 0, 0, 5}, 15, {1, 0, 0, 1}, {0, 0, 0, 1}},
    // One symbol counted (below 2): the next one up joins it.
    {{0, 3, 0, 0}, 15, {0, 1, 1, 0}, {0, 0, 1, 0}},
    {{1, 1, 2, 4}, 15, {3, 3, 2, 1}, {6, 7, 2, 0}},
    // Equal frequencies: a complete tree of two-bit codes.
    {{3, 3, 3, 3}, 15, {2, 2, 2, 2}, {0, 1, 2, 3}},
    // Too deep for the limit of 3: lengths 1, 2, 4, 4 become 2, 2, 2, 2.
    {{1, 1, 2, 8}, 2, {2, 2, 2, 2}, {0, 1, 2, 3}},
    // Lengths 1..5 (Fibonacci-like) cut to a limit of 3.
    {{1, 1, 2, 4, 8, 16}, 3, {3, 3, 3, 3, 2, 2}, {4, 5, 6, 7, 0, 1}},
};

TEST(BuildCode, WorkedExamples) {
  for (const auto& c : kCodeCases) {
    int n = static_cast<int>(c.freq.size());
    std::vector<uint8_t> lengths(static_cast<size_t>(n));
    std::vector<uint16_t> codes(static_cast<size_t>(n));
    BuildCode(c.freq.data(), n, c.limit, lengths.data(), codes.data());
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(BuildCode, LimitedCodesStayCompleteAndCanonical) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; round++) {
    int n = 19 + static_cast<int>(random() % 280);
    int limit = round % 2 ? 7 : 15;
    if (n > 128 && limit == 7) n = 19;
    std::vector<uint16_t> freq(static_cast<size_t>(n));
    // Exponential frequencies force deep trees and so the length repair.
    for (auto& f : freq) f = static_cast<uint16_t>(random() % 3 == 0 ? 0 : 1u << (random() % 15));
    std::vector<uint8_t> len(static_cast<size_t>(n));
    std::vector<uint16_t> code(static_cast<size_t>(n));
    BuildCode(freq.data(), n, limit, len.data(), code.data());
    double kraft = 0;
    int used = 0;
    for (int s = 0; s < n; s++) {
      ASSERT_LE(len[s], limit);
      if (freq[s]) {
        ASSERT_GT(len[s], 0);
      }
      if (len[s]) {
        kraft += 1.0 / (1 << len[s]);
        used++;
      }
      // Canonical: a shorter or equal length earlier in order gets a smaller code prefix.
      for (int t = 0; t < s; t++)
        if (len[t] && len[s] && len[t] == len[s]) {
          ASSERT_LT(code[t], code[s]);
        }
    }
    if (used >= 2) {
      EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
  }
}

// The bytes a writer puts into a fresh entry output, after three bits that
// leave it off a byte boundary unless aligned.
template <typename Write>
std::vector<uint8_t> WrittenBytes(Write write, bool aligned = false) {
  TempDir dir;
  ArchiveContext context = testing_support::FreshContext();
  std::string path = dir / "t.bin";
  context.archiveHandle = FileOpen(path.c_str(), "wb");
  Encoder enc;
  enc.sink = HostSink(context);
  context.encoder = Released<Encoder>(&enc, [](Encoder*) {});  // the host sink reports its output
  enc.status = &context.archiveStatus;
  OpenOutputBuffer(enc);
  ResetEntryOutput(enc);
  enc.out.unpackedSize = 1 << 20;
  if (!aligned) PutBits(enc, 3, 5);
  write(enc);
  FinishOutput(enc);
  CloseOutputBuffer(enc);
  FileClose(context.archiveHandle);
  return testing_support::ReadFileBytes(path);
}

// Symbols the run coding emits, as (symbol, extra) pairs.
std::vector<std::pair<int, int>> RunSymbols(const std::vector<uint8_t>& lengths) {
  // Decode what SendTable writes with a code of 5 bits per symbol.
  uint8_t blLength[19];
  uint16_t blCode[19];
  for (int i = 0; i < 19; i++) {
    blLength[i] = 5;
    blCode[i] = static_cast<uint16_t>(i);
  }
  const std::vector<uint8_t> bytes = WrittenBytes(
      [&](Encoder& enc) { SendTable(enc, lengths.data(), static_cast<int>(lengths.size()), blLength, blCode); }, true);
  size_t pos = 0;
  auto get = [&](int n) {
    int v = 0;
    for (int i = 0; i < n; i++, pos++) v = v << 1 | ((bytes[pos >> 3] >> (7 - (pos & 7))) & 1);
    return v;
  };
  std::vector<std::pair<int, int>> out;
  size_t produced = 0;
  while (produced < lengths.size()) {
    int s = get(5);
    int extra = s == 16 ? get(2) : s == 17 ? get(3) : s == 18 ? get(7) : 0;
    out.emplace_back(s, extra);
    produced += s < 16 ? 1 : s == 16 ? static_cast<size_t>(extra + 3) : s == 17 ? static_cast<size_t>(extra + 3) : static_cast<size_t>(extra + 11);
  }
  // The scan counts what the sender writes.
  uint16_t counts[19] = {};
  ScanTable(lengths.data(), static_cast<int>(lengths.size()), counts);
  uint16_t expected[19] = {};
  for (auto& p : out) expected[p.first]++;
  EXPECT_EQ(0, std::memcmp(counts, expected, sizeof counts));
  return out;
}

TEST(TableCoding, RunsOfZerosAndRepeats) {
  using P = std::vector<std::pair<int, int>>;
  std::vector<uint8_t> zeros139(139, 0);
  EXPECT_EQ(RunSymbols(zeros139), (P{{18, 127}, {0, 0}}));
  std::vector<uint8_t> sevenAfterOther = {3, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_EQ(RunSymbols(sevenAfterOther), (P{{3, 0}, {5, 0}, {16, 3}}));
  std::vector<uint8_t> tenZeros(10, 0);
  EXPECT_EQ(RunSymbols(tenZeros), (P{{17, 7}}));
  std::vector<uint8_t> elevenZeros(11, 0);
  EXPECT_EQ(RunSymbols(elevenZeros), (P{{18, 0}}));
  // Two zeros are sent as they are; three nonzero equal lengths too (below 4).
  std::vector<uint8_t> shortRuns = {0, 0, 4, 4, 4, 2};
  EXPECT_EQ(RunSymbols(shortRuns), (P{{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 0}, {2, 0}}));
  // A run longer than 7 continues with 16 after the first repeat, no new value.
  std::vector<uint8_t> twelve(12, 6);
  EXPECT_EQ(RunSymbols(twelve), (P{{6, 0}, {16, 3}, {16, 2}}));
}


// Tables counted in one walk and sent together: the same counts and bits as
// each table scanned and sent on its own.
TEST(TableCoding, RunsKeptFromTheCountSendWhatEachTableSends) {
  std::mt19937 random(3);
  for (int round = 0; round < 40; round++) {
    // Tables of the sizes an LZ block and a four-channel audio block send.
    const std::vector<int> sizes = round % 2 ? std::vector<int>{298, 48, 28} : std::vector<int>{257, 257, 257, 257};
    std::vector<std::vector<uint8_t>> tables;
    for (int n : sizes) {
      std::vector<uint8_t> t(static_cast<size_t>(n));
      // Runs of every length, zeros and not, up to longer than 138.
      for (size_t i = 0; i < t.size();) {
        const size_t run = std::min<size_t>(t.size() - i, 1 + random() % (random() % 4 == 0 ? 160 : 9));
        const auto v = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random() % 16);
        for (size_t k = 0; k < run; k++) t[i + k] = v;
        i += run;
      }
      tables.push_back(t);
    }
    uint8_t blLength[19];
    uint16_t blCode[19];
    for (int i = 0; i < 19; i++) {
      blLength[i] = static_cast<uint8_t>(3 + i % 5);
      blCode[i] = static_cast<uint16_t>(i % (1 << blLength[i]));
    }
    uint16_t eachCounts[19] = {};
    for (const auto& t : tables) ScanTable(t.data(), static_cast<int>(t.size()), eachCounts);
    const std::vector<uint8_t> each = WrittenBytes([&](Encoder& enc) {
      for (const auto& t : tables) SendTable(enc, t.data(), static_cast<int>(t.size()), blLength, blCode);
    });
    uint16_t runCounts[19] = {};
    TableRuns runs;
    runs.count = 0;
    for (const auto& t : tables) ScanTableRuns(t.data(), static_cast<int>(t.size()), runCounts, runs);
    const std::vector<uint8_t> together = WrittenBytes([&](Encoder& enc) { SendTableRuns(enc, runs, blLength, blCode); });
    EXPECT_EQ(0, std::memcmp(eachCounts, runCounts, sizeof eachCounts)) << round;
    ASSERT_EQ(each, together) << round;
    EXPECT_GT(each.size(), 10u);
  }
}

TEST(DistanceSlots, MatchTheSlotRanges) {
  for (uint32_t slot = 0; slot < 48; slot++) {
    uint32_t low = rar20::kDistBase[slot];
    uint32_t high = low + (1u << rar20::kDistBits[slot]) - 1;
    EXPECT_EQ(rar20::DistSlot(low), slot);
    EXPECT_EQ(rar20::DistSlot(high), slot);
  }
  EXPECT_EQ(rar20::kLengthSlot[255], 27);
  EXPECT_EQ(rar20::kShortSlot[255], 7);
  EXPECT_EQ(rar20::kShortSlot[4], 1);
}

TEST(AudioPredictor, ResidualsOfARampAndWeightSteps) {
  AudioState s{};
  // A constant signal predicts itself after the first byte.
  EXPECT_EQ(PredictAudio(s, 100), static_cast<uint8_t>(0 - 100));
  EXPECT_EQ(s.channel[0].lastByte, 100);
  EXPECT_EQ(s.channelDelta, 100);
  uint8_t r = PredictAudio(s, 100);
  EXPECT_EQ(r, 0);  // 8 * 100 >> 3, weights still 0
  EXPECT_EQ(s.channel[0].delta[0], 100);
  EXPECT_EQ(s.channel[0].delta[1], 100);
  // After 32 bytes the weight with the smallest summed error moves by one.
  for (int i = 2; i < 32; i++) PredictAudio(s, 100);
  int changed = 0;
  for (int w = 0; w < 5; w++) changed += s.channel[0].weight[w] != 0;
  EXPECT_LE(changed, 1);
  for (uint32_t e : s.channel[0].errorSum) EXPECT_EQ(e, 0u);
}

// A random parse: literals and matches of every kind, and the data it stands for.
struct Parse {
  std::vector<uint8_t> data;
};

Parse StoreRandomParse(Encoder& enc, size_t size, uint32_t dictionary, uint32_t seed) {
  std::mt19937 random(seed);  // 32-bit results
  Parse p;
  std::vector<int32_t> recent;
  int32_t lastLength = 0, lastDist = 0;
  while (p.data.size() < size) {
    uint32_t pos = static_cast<uint32_t>(p.data.size());
    uint32_t kind = static_cast<uint32_t>(random() % 10);
    if (pos < 8 || kind < 3) {
      uint8_t b = static_cast<uint8_t>(random() % 4 == 0 ? random() : 'a' + random() % 6);
      p.data.push_back(b);
      StoreLiteral<12288>(enc, b);
      continue;
    }
    int32_t limitDist = static_cast<int32_t>(std::min(pos, dictionary - 1));
    int32_t d, len;
    if (kind == 3 && lastDist > 0 && lastDist <= limitDist) {
      d = lastDist;
      len = lastLength;
    } else if (kind < 6 && !recent.empty()) {
      d = recent[random() % recent.size()];
      len = 2 + static_cast<int32_t>(random() % 60);
    } else if (kind == 6) {
      d = 1 + static_cast<int32_t>(random() % std::min<uint32_t>(pos, 256));
      len = 2;
    } else {
      d = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(limitDist));
      len = 3 + static_cast<int32_t>(random() % (random() % 8 == 0 ? 254 : 20));
    }
    if (d > limitDist) d = limitDist;
    if ((len == 2 && d > 256) || (len == 3 && d >= 8192) || (len == 4 && d >= 262144)) len = 5;
    if (len == 2 && d >= 257) len = 3;
    for (int32_t i = 0; i < len; i++) p.data.push_back(p.data[p.data.size() - static_cast<size_t>(d)]);
    StoreMatch<12288>(enc, len, d);
    int32_t c = len - (d >= 8192) - (d >= 262144);
    lastLength = len;
    lastDist = d;
    (void)c;
    recent.push_back(d);
    if (recent.size() > 4) recent.erase(recent.begin());
  }
  return p;
}

struct ParseCase {
  int dictionaryCode;
  size_t size;
};
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "dictionary code " << c.dictionaryCode << ", " << c.size << " bytes";
}

class RandomParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RandomParse, DecodesWithEveryReader) {
  const ParseCase c = GetParam();
  uint32_t dictionary = 65536u << c.dictionaryCode;
  TempDir dir;
  std::vector<test_archive::Entry> entries;
  std::vector<std::vector<uint8_t>> files;
  {
    encoder_harness::Stream stream(dir);
    ArchiveContext& context = stream.Context();
    context.solidArchive = 1;
    for (int file = 0; file < 2; file++) {
      // Both entries of the chain start over with fresh data, so distances
      // stay inside each file.
      stream.BeginEntry(file == 0, static_cast<int32_t>(c.size));
      Parse p = StoreRandomParse(stream.Enc(), c.size, dictionary, 11u + static_cast<uint32_t>(file));
      std::vector<uint8_t> packed = stream.EndEntry();
      ASSERT_EQ(context.archiveStatus, 0);
      std::string name = "f";
      name += std::to_string(file);
      entries.push_back({name, packed, static_cast<uint32_t>(p.data.size()),
                         test_archive::Crc(p.data), static_cast<uint16_t>(file ? 0x10 : 0), c.dictionaryCode});
      files.push_back(p.data);
    }
  }
  auto r = test_archive::VerifyWithOracle(dir, entries, files, true);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Dictionaries, RandomParse,
                         ::testing::Values(ParseCase{0, 50000}, ParseCase{4, 400000}));

// Sampled two-channel sound: the audio block must win, and decode.
std::vector<uint8_t> StereoWave(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i++) {
    double t = static_cast<double>(i / 2);
    double v = (i % 2 ? 40.0 : 60.0) * __builtin_sin(t * (i % 2 ? 0.05 : 0.031));
    out[i] = static_cast<uint8_t>(128 + static_cast<int>(v) + static_cast<int>((i * 7919) % 3));
  }
  return out;
}

const std::vector<uint8_t>* rawBlock = nullptr;
bool rawGiven = false;
bool RawAvailable(Encoder&, int32_t) { return !rawGiven; }
const uint8_t* RawRange(Encoder&, int32_t* length) {
  rawGiven = true;
  *length = static_cast<int32_t>(rawBlock->size());
  return rawBlock->data();
}

TEST(AudioBlock, WinsOnSoundAndDecodesInASolidChain) {
  std::vector<uint8_t> wave = StereoWave(12000);
  std::vector<uint8_t> text(3000);
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<uint8_t>("solid chain text "[i % 17]);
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
    rawBlock = &wave;
    rawGiven = false;
    stream.BeginEntry(true, static_cast<int32_t>(wave.size()));
    for (uint8_t b : wave) StoreLiteral<14336>(stream.Enc(), b);
    std::vector<uint8_t> packed = stream.EndEntry();
    EXPECT_TRUE(BlockIsAudio(stream.Enc()));
    EXPECT_LT(packed.size(), wave.size() * 3 / 4);
    entries.push_back({"wave.raw", packed, static_cast<uint32_t>(wave.size()), test_archive::Crc(wave), 0, 0});
    // The next file starts with the audio table's switch code, then LZ.
    stream.BeginEntry(false, static_cast<int32_t>(text.size()));
    for (size_t i = 0; i < 17; i++) StoreLiteral<14336>(stream.Enc(), text[i]);
    for (size_t done = 17; done < text.size(); done += 255)
      StoreMatch<14336>(stream.Enc(), static_cast<int32_t>(std::min<size_t>(255, text.size() - done)), 17);
    packed = stream.EndEntry();
    EXPECT_FALSE(BlockIsAudio(stream.Enc()));
    entries.push_back({"text.txt", packed, static_cast<uint32_t>(text.size()), test_archive::Crc(text), 0x10, 0});
    stream.Enc().hooks = OptimalParserHooks{};
  }
  auto r = test_archive::VerifyWithOracle(dir, entries, {wave, text}, true);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
