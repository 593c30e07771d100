// Symbol rules of the hash-chain parser, seen in the symbol buffer before the
// last block is coded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/block_encoder.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/match_state.h"
#include "compress/optimal_parser.h"
#include "compress/output.h"
#include "compress/symbol_store.h"
#include "compress/tests/compress_harness.h"
#include "format/host_encoder.h"
#include "interface/status.h"
#include "testing/test_context.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempDir;

struct Symbol {
  int32_t symbol;
  int32_t value;
  bool operator==(const Symbol&) const = default;
};

// Parses data as the first file of a chain and returns the buffered symbols.
class Parser {
 public:
  Parser(int32_t dictionaryKb, int32_t type = 1) {
    context.compression.archiveFormat = 5;
    context.compression.dictionarySize = dictionaryKb;
    context.compression.compressionType = type;
    std::string out = dir_ / "out.bin";
    context.archiveHandle = FileOpen(out.c_str(), "wb");
    EXPECT_TRUE(BeginCompressor(context));
  }
  ~Parser() {
    EndCompressor(context);
    FileClose(context.archiveHandle);
  }
  Encoder& Enc() { return *HostEncoder(context); }
  std::vector<Symbol> Parse(const std::vector<uint8_t>& data) {
    std::string in = dir_ / "in.bin";
    testing_support::WriteFileBytes(in, data);
    context.inputHandle = FileOpen(in.c_str(), "rb");
    Encoder& enc = *HostEncoder(context);
    enc.entry = HostEntryCoding(context);
    ResetEntryOutput(enc);
    BeginFirstFile(enc);
    ResetBlockEncoder(enc);
    ResetBitWriter(enc);
    enc.out.unpackedSize = static_cast<int32_t>(data.size());
    CompressFile(enc);
    FileClose(context.inputHandle);
    EXPECT_EQ(enc.finder.bytesLeft, 0);
    EXPECT_EQ(enc.out.consumedBytes, static_cast<int32_t>(data.size()));
    std::vector<Symbol> out;
    for (int32_t i = 0; i < enc.symbols.symbolCount; i++)
      out.push_back({enc.symbols.symbols[i], enc.symbols.values[i]});
    return out;
  }

 private:
  ArchiveContext context = testing_support::FreshContext();
  TempDir dir_;
};

TEST(HashChain, TinyFilesAreLiterals) {
  Parser parser(64);
  EXPECT_EQ(parser.Parse({7}), (std::vector<Symbol>{{7, 0}}));
  EXPECT_EQ(parser.Parse({9, 9}), (std::vector<Symbol>{{9, 0}, {9, 0}}));
}

TEST(HashChain, RunOfOneByteRepeatsTheLastMatch) {
  Parser parser(1024);
  std::vector<uint8_t> run(2 + 256 * 3 + 230, 'a');
  std::vector<Symbol> expected = {{'a', 0}, {'a', 0}, {kNewMatch + 256, 1}, {kRepeatLast, 0}, {kRepeatLast, 0},
                                  // Shorter at the same distance: the most recent distance, length 230.
                                  {kRepeatDistance, 230 - 2}};
  EXPECT_EQ(parser.Parse(run), expected);
}

// Zeros, then random bytes, with one string of the given length planted among
// the zeros and again, the distance later, among the random bytes. Few
// symbols, so all stay in the buffer.
std::vector<uint8_t> Planted(size_t distance, size_t length) {
  const size_t source = 1000, target = source + distance;
  std::vector<uint8_t> data(target + 3000, 0);
  std::vector<uint8_t> noise = testing_support::RandomBytes(6000, 77);
  for (size_t i = 0; i < 6000; i++) data[target - 3000 + i] = noise[i] | 1;
  for (size_t i = 0; i < length; i++) data[source + i] = data[target + i] = static_cast<uint8_t>(0x80 + 7 * i);
  return data;
}

bool HasMatch(const std::vector<Symbol>& symbols, int32_t symbol, int32_t value) {
  for (const Symbol& s : symbols)
    if (s.symbol == symbol && s.value == value) return true;
  return false;
}

TEST(HashChain, ShortMatchesOnlyAtShortDistances) {
  Parser parser(1024);
  EXPECT_TRUE(HasMatch(parser.Parse(Planted(8191, 3)), kNewMatch + 3, 8191));
  EXPECT_FALSE(HasMatch(parser.Parse(Planted(8192, 3)), kNewMatch + 3, 8192));
  // Length 4 at 8192 or more is coded with one less: length code 3.
  EXPECT_TRUE(HasMatch(parser.Parse(Planted(262143, 4)), kNewMatch + 3, 262143));
  EXPECT_FALSE(HasMatch(parser.Parse(Planted(262144, 4)), kNewMatch + 2, 262144));
  // Length 5 at 262144: two less.
  EXPECT_TRUE(HasMatch(parser.Parse(Planted(262144, 5)), kNewMatch + 3, 262144));
}

TEST(HashChain, NoLengthTwoInTheFirstPass) {
  Parser parser(64);
  // Pairs recur all the time in text, but below D + 256 none is sought.
  std::vector<Symbol> symbols = parser.Parse(testing_support::TextBytes(60000, 4));
  for (const Symbol& s : symbols) ASSERT_FALSE(s.symbol >= kShortMatch && s.symbol < rar20::kNewTables);
}

TEST(HashChain, TheBlockLimitStartsANewBlock) {
  Parser parser(64);
  std::vector<uint8_t> data = testing_support::RandomBytes(12000, 5);
  parser.Parse(data);
  EXPECT_EQ(parser.Enc().out.outCount, 0);  // all still buffered
  data = testing_support::RandomBytes(13000, 5);
  parser.Parse(data);
  EXPECT_GT(parser.Enc().out.outCount, 0);  // one block coded
  EXPECT_LT(parser.Enc().symbols.symbolCount, 13000 - 12288 + 1);
}

TEST(HashChain, LongFilesSlideTheWindow) {
  Parser parser(64);
  // Three copies of 60000 random bytes: each copy matches the one before.
  std::vector<uint8_t> block = testing_support::RandomBytes(60000, 8), data;
  for (int i = 0; i < 3; i++) data.insert(data.end(), block.begin(), block.end());
  std::vector<Symbol> symbols = parser.Parse(data);
  size_t matched = 0;
  for (const Symbol& s : symbols)
    if (s.symbol >= kRepeatLast) matched++;
  EXPECT_LT(symbols.size(), 60000u + 2000u);  // the copies cost almost nothing
  EXPECT_GT(matched, 200u);
}

// A new chain forgets the one before: the match tables are not cleared but
// outdated, so a file coded again after itself (same window bytes) must give
// the same stream, with and without slides.
TEST(HashChain, NewChainForgetsThePreviousOne) {
  for (int32_t kb : {64, 1024}) {
    SCOPED_TRACE(kb);
    TempDir dir;
    std::vector<uint8_t> shortFile = testing_support::TextBytes(50000, 11);
    std::vector<uint8_t> longFile = testing_support::TextBytes(static_cast<size_t>(kb) * 1024 * 5 / 2, 12);
    std::vector<std::vector<uint8_t>> files = {shortFile, shortFile, longFile, longFile};
    compress_harness::Settings settings;
    settings.dictionaryKb = kb;
    compress_harness::Result r = compress_harness::CompressFiles(dir, files, settings);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.entries.size(), files.size());
    EXPECT_EQ(r.entries[0].method, r.entries[1].method);
    EXPECT_EQ(r.entries[0].packed, r.entries[1].packed);
    EXPECT_EQ(r.entries[2].packed, r.entries[3].packed);
  }
}

// Over a thousand chains at 1024 KB run the chain base past its limit, where
// the heads are cleared once and the base starts again: no chain may see
// another's entries, before or after.
TEST(HashChain, ManyChainsStayApart) {
  TempDir dir;
  std::vector<uint8_t> file = testing_support::TextBytes(3000, 13);
  std::vector<std::vector<uint8_t>> files(1100, file);
  compress_harness::Result r = compress_harness::CompressFiles(dir, files, compress_harness::Settings{});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.entries.size(), files.size());
  for (const auto& e : r.entries) ASSERT_EQ(e.packed, r.entries[0].packed);
}

struct StoreCase {
  int32_t length, distance;
  Symbol expected;
};

TEST(SymbolStore, RepeatAndDistanceRules) {
  std::vector<int32_t> symbols(64), values(64);
  Encoder enc;
  enc.symbols = SymbolBuffer{symbols.data(), values.data(), 0};
  const StoreCase cases[] = {
      {5, 100, {kNewMatch + 5, 100}},
      {5, 100, {kRepeatLast, 0}},           // same length and distance
      {2, 100, {kRepeatDistance, 0}},       // length 2 at a remembered distance
      {2, 50, {kShortMatch + 4, 50}},       // short distance slot 4 covers 33..64
      {7, 9000, {kNewMatch + 6, 9000}},     // one less from 8192 on
      {7, 300000, {kNewMatch + 5, 300000}}, // two less from 262144 on
      {9, 100, {kRepeatDistance + 3, 7}},   // fourth newest distance
      {10, 9000, {kRepeatDistance + 2, 10 - 1 - 2 - 1}},  // third newest
  };
  for (const auto& c : cases) {
    StoreMatch<12288>(enc, c.length, c.distance);
    Symbol got{symbols[static_cast<size_t>(enc.symbols.symbolCount - 1)],
               values[static_cast<size_t>(enc.symbols.symbolCount - 1)]};
    EXPECT_EQ(got, c.expected) << c.length << " at " << c.distance;
  }
}

TEST(Compressor, SelectionAndFailures) {
  ArchiveContext context = testing_support::FreshContext();
  context.compression = CompressionSettings{5, 1024, 0, 4, 0, 0, 0, {}, 0, 0, 0, 0};
  EXPECT_TRUE(BeginCompressor(context));  // the optimal parser, without hash-chain tables
  EXPECT_EQ(context.optimalSelected, 1);
  ASSERT_NE(HostEncoder(context), nullptr);
  EXPECT_EQ(HostEncoder(context)->tables.window, nullptr);
  EXPECT_NE(HostEncoder(context)->hooks.blockRawRange, nullptr);
  EXPECT_GT(OptimalParserBytes(*HostEncoder(context)), 0u);
  EXPECT_LE(OptimalParserBytes(*HostEncoder(context)), size_t{20} << 20);  // the strongest setting's budget
  EndCompressor(context);
  EXPECT_EQ(HostEncoder(context), nullptr);

  // RAR 1.5 data always has the 64 KB window, whatever the dictionary says.
  for (int32_t kb : {32, 64, 1024, 4096}) {
    context = ArchiveContext{};
    context.compression = CompressionSettings{4, kb, 0, 4, 0, 0, 0, {}, 0, 0, 0, 0};
    EXPECT_TRUE(BeginCompressor(context)) << kb;
    EXPECT_EQ(HostEncoder(context)->tables.dictionary, 64 * 1024) << kb;
    EXPECT_NE(HostEncoder(context)->out.outBuffer, nullptr);
    EndCompressor(context);
    EXPECT_EQ(HostEncoder(context), nullptr);
  }

  context = ArchiveContext{};
  context.compression = CompressionSettings{5, 2048, 0, 1, 0, 0, 0, {}, 0, 0, 0, 0};
  EXPECT_FALSE(BeginCompressor(context));
  EXPECT_EQ(context.archiveStatus, status::noMemory);
  EXPECT_EQ(HostEncoder(context), nullptr);
  EndCompressor(context);

  context = ArchiveContext{};
  context.compression = CompressionSettings{5, 512, 0, 4, 0, 0, 0, {}, 0, 0, 0, 0};
  EXPECT_TRUE(BeginCompressor(context));
  EXPECT_NE(HostEncoder(context)->tables.window, nullptr);
  EXPECT_EQ(HostEncoder(context)->tables.dictionary, 512 * 1024);
  EXPECT_NE(HostEncoder(context)->out.outBuffer, nullptr);
  EndCompressor(context);
  EXPECT_EQ(HostEncoder(context), nullptr);
}

TEST(Compressor, TypeZeroStoresAndNeverWalksUnbounded) {
  Parser parser(64, 0);
  EXPECT_TRUE(StoresOnly(parser.Enc().settings));
  parser.Parse(testing_support::TextBytes(30000, 3));
  EXPECT_EQ(parser.Enc().finder.budgetOrdinary, 5);
  EXPECT_EQ(parser.Enc().finder.budgetAfterMatch, 6);
  EXPECT_FALSE(StoresOnly(EncoderSettings{5, 64, 3, 0}));
}

}  // namespace
