// RAR 1.5 decoder: the one real sample, round trips through the plug-in's
// RAR 1.5 compressor (checked by the independent readers too), solid chains
// and hostile input.
#include "unrar/unpack15.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "testing/test_support.h"
#include "compress/rar15_coder.h"
#include "compress/tests/rar15_harness.h"

namespace {

// 32-bit results, so that arithmetic on them stays in uint32_t.
using Rng = std::independent_bits_engine<std::mt19937, 32, uint32_t>;

using Bytes = std::vector<uint8_t>;
using testing_support::RandomBytes;
using testing_support::TextBytes;

// ---------------------------------------------------------------------------
// Driving the decoder over memory

struct MemoryInput {
  const Bytes* data;
  size_t pos = 0;
  size_t chunk = 4096;  // small pieces exercise the refills
  bool failAtEnd = false;
};

ptrdiff_t ReadMemory(void* opaque, uint8_t* dst, size_t size) {
  auto* in = static_cast<MemoryInput*>(opaque);
  const size_t left = in->data->size() - in->pos;
  if (left == 0) return in->failAtEnd ? -1 : 0;
  const size_t n = std::min({size, left, in->chunk});
  std::memcpy(dst, in->data->data() + in->pos, n);
  in->pos += n;
  return static_cast<ptrdiff_t>(n);
}

struct MemoryOutput {
  Bytes data;
  size_t stopAfter = SIZE_MAX;
};

bool WriteMemory(void* opaque, const uint8_t* data, size_t size) {
  auto* out = static_cast<MemoryOutput*>(opaque);
  if (out->data.size() + size > out->stopAfter) return false;
  out->data.insert(out->data.end(), data, data + size);
  return true;
}

struct Decoded {
  int result;
  Bytes data;
};

Decoded DecodeFile(unrar::Unpack15State& state, const Bytes& packed, uint64_t size, size_t chunk = 4096) {
  MemoryInput in{&packed};
  in.chunk = chunk;
  MemoryOutput out;
  const int rc = unrar::DecodeUnpack15(state, {ReadMemory, &in}, size, {WriteMemory, &out});
  return {rc, std::move(out.data)};
}

std::unique_ptr<unrar::Unpack15State> NewChain() {
  auto state = std::make_unique<unrar::Unpack15State>();
  unrar::ResetUnpack15(*state, false);
  return state;
}

uint32_t Crc(const Bytes& b) { return ~CrcUpdate(0xFFFFFFFF, b.data(), b.size()); }

uint32_t Le16(const Bytes& b, size_t p) { return b.at(p) | (uint32_t{b.at(p + 1)} << 8); }
uint32_t Le32(const Bytes& b, size_t p) { return Le16(b, p) | (Le16(b, p + 2) << 16); }

void PutLe16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(Bytes& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// Test data that reaches particular codes

Bytes RepeatedWords() {  // the same match over and over: repeats and the repeat bit
  Bytes b;
  Rng rng(7);
  for (int i = 0; i < 3000; ++i) {
    for (char c : std::string("HELLO")) b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(rng() & 0xFF));
  }
  return b;
}

Bytes LongRun() { return Bytes(100000, 'a'); }

Bytes FarCopies() {  // matches at distances of 32768 and more
  Bytes block = RandomBytes(20000, 11);
  Bytes b = block;
  Bytes filler = RandomBytes(30000, 12);
  b.insert(b.end(), filler.begin(), filler.end());
  b.insert(b.end(), block.begin(), block.end());
  Bytes t = TextBytes(20000, 13);
  b.insert(b.end(), t.begin(), t.end());
  b.insert(b.end(), block.begin(), block.begin() + 5000);
  return b;
}

Bytes NearPairs() {  // literal runs with short near matches: literal mode and its matches
  Bytes b;
  Rng rng(5);
  for (int i = 0; i < 4000; ++i) {
    const int run = 18 + static_cast<int>(rng() % 20);
    for (int k = 0; k < run; ++k) b.push_back(static_cast<uint8_t>(rng()));
    const size_t d = 1 + rng() % std::min<size_t>(b.size(), 8000);
    const size_t len = 3 + rng() % 2;
    for (size_t k = 0; k < len; ++k) b.push_back(b[b.size() - d]);
  }
  return b;
}

Bytes AllByteValues() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>((i * 97 + 13) & 0xFF));
  return b;
}

Bytes MixedBinary() {
  Bytes b;
  Rng rng(99);
  while (b.size() < 150000) {
    switch (rng() % 4) {
      case 0: {
        Bytes r = RandomBytes(1 + rng() % 500, rng());
        b.insert(b.end(), r.begin(), r.end());
        break;
      }
      case 1: {
        Bytes t = TextBytes(1 + rng() % 3000, rng());
        b.insert(b.end(), t.begin(), t.end());
        break;
      }
      case 2:
        b.insert(b.end(), 1 + rng() % 600, static_cast<uint8_t>(rng()));
        break;
      default: {
        if (b.size() < 10) break;
        const size_t d = 1 + rng() % std::min<size_t>(b.size(), 65535);
        const size_t len = 2 + rng() % 300;
        for (size_t k = 0; k < len; ++k) b.push_back(b[b.size() - d]);
      }
    }
  }
  return b;
}

// One file after another into one chain, as a solid archive codes them.
// Compression type 3: chains searched deep enough to find a whole earlier
// file again.
struct Chain {
  rar15_harness::Rar15Stream stream{3};
  bool started = false;
};

Bytes CompressRar15(Chain& chain, const Bytes& data) {
  Bytes packed = chain.stream.Compress(data, !chain.started);
  chain.started = true;
  return packed;
}

// The distance rules a parser must keep: no 3-byte match from the near
// limit on, no 4-byte match from 32768 on.
bool IsCodableMatch(const Encoder& enc, uint32_t d, uint32_t v) {
  if (d < 1 || d > 65535 || v < 3 || v > 256) return false;
  if (v == 3 && d >= enc.rar15.nearDistLimit) return false;
  if (v == 4 && d >= 32768) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Random item scripts: every kind of item the coder knows, including codes a
// parser seldom reaches (length-3 matches near the distance limit, recent
// distances with extreme lengths, far matches of every length).

struct Script {
  Bytes data;
  Rar15Counts stats;
  Bytes packed;
};

// Codes a random script into `coder` (reset by the caller) and the window
// `history` (the chain's bytes so far); answers the file's bytes.
Bytes EncodeRandomItems(Encoder& enc, Bytes& history, size_t size, uint32_t seed) {
  const Rar15CoderState& coder = enc.rar15;
  Rng rng(seed);
  const size_t start = history.size();
  auto pushMatch = [&](uint32_t d, uint32_t v) {
    EncodeItem(enc, d, v);
    for (uint32_t k = 0; k < v; ++k) history.push_back(history[history.size() - d]);
  };
  const int literalBias = static_cast<int>(rng() % 60) + 20;
  while (history.size() - start < size) {
    const size_t left = size - (history.size() - start);
    const int pick = static_cast<int>(rng() % 100);
    const size_t avail = history.size();
    if (pick < literalBias || avail < 4 || left < 3) {
      const uint8_t b = (rng() % 3 == 0) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>('a' + rng() % 8);
      EncodeItem(enc, 0, b);
      history.push_back(b);
      continue;
    }
    uint32_t d = 0, v = 0;
    const int kind = static_cast<int>(rng() % 6);
    const uint32_t maxLen = static_cast<uint32_t>(std::min<size_t>(left, 256));
    if (kind == 0 && coder.lastMatchDist != 0 && coder.lastMatchDist <= avail) {
      d = coder.lastMatchDist;
      v = coder.lastMatchLength;
    } else if (kind == 1 && coder.recentDist[rng() % 4] != 0) {
      d = coder.recentDist[rng() % 4];
      v = 3 + rng() % (rng() % 2 ? 8 : 254);
    } else if (kind == 2) {
      d = 1 + rng() % 256;
      v = 3 + rng() % 8;
    } else if (kind == 3 && avail > 32768) {
      d = 32768 + rng() % static_cast<uint32_t>(std::min<size_t>(avail - 32768, 32767) + 1);
      v = 5 + rng() % 252;
    } else if (kind == 4) {
      d = 1 + rng() % 8191;
      v = 3 + rng() % 2;
    } else {
      d = 1 + rng() % 32767;
      v = 3 + rng() % (rng() % 4 ? 30 : 254);
    }
    if (v > maxLen) v = maxLen;
    if (d == 0 || d > avail || d > 65535 || !IsCodableMatch(enc, d, v)) {
      const uint8_t b = static_cast<uint8_t>(rng());
      EncodeItem(enc, 0, b);
      history.push_back(b);
      continue;
    }
    pushMatch(d, v);
  }
  return Bytes(history.begin() + static_cast<ptrdiff_t>(start), history.end());
}

Script RandomScript(size_t size, uint32_t seed) {
  rar15_harness::Rar15Stream coder;
  coder.BeginItems(true);
  Bytes history;
  Script s;
  s.data = EncodeRandomItems(coder.Enc(), history, size, seed);
  s.packed = coder.EndItems();
  s.stats = coder.Enc().rar15.counts;
  return s;
}

// ---------------------------------------------------------------------------
// A RAR archive around RAR 1.5 streams, for the independent readers.

struct ArchiveFile {
  std::string name;
  Bytes data;
  Bytes packed;
};

Bytes BuildArchive(const std::vector<ArchiveFile>& files, bool solid) {
  Bytes a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Bytes main;
  PutLe16(main, 0);
  main.push_back(0x73);
  PutLe16(main, solid ? 0x0008 : 0);
  PutLe16(main, 13);
  main.insert(main.end(), 6, 0);
  const uint16_t mainCrc = HeaderCrc(main.data() + 2, 11);
  main[0] = static_cast<uint8_t>(mainCrc);
  main[1] = static_cast<uint8_t>(mainCrc >> 8);
  a.insert(a.end(), main.begin(), main.end());
  for (size_t i = 0; i < files.size(); ++i) {
    const ArchiveFile& f = files[i];
    Bytes h;
    PutLe16(h, 0);
    h.push_back(0x74);
    PutLe16(h, 0x8000 | (solid && i > 0 ? 0x0010 : 0));
    PutLe16(h, static_cast<uint32_t>(32 + f.name.size()));
    PutLe32(h, static_cast<uint32_t>(f.packed.size()));
    PutLe32(h, static_cast<uint32_t>(f.data.size()));
    h.push_back(2);
    PutLe32(h, Crc(f.data));
    PutLe32(h, 0x5A216000);  // 1 January 2025, 12:00
    h.push_back(15);
    h.push_back(0x33);
    PutLe16(h, static_cast<uint32_t>(f.name.size()));
    PutLe32(h, 0x20);
    h.insert(h.end(), f.name.begin(), f.name.end());
    const uint16_t crc = HeaderCrc(h.data() + 2, h.size() - 2);
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    a.insert(a.end(), h.begin(), h.end());
    a.insert(a.end(), f.packed.begin(), f.packed.end());
  }
  return a;
}

// Every stream ends with one zero byte after its last code: unar reads up to
// a byte beyond the last code and would fail about one short file in three
// without it.
void ExpectOracleAccepts(const std::vector<ArchiveFile>& files, bool solid) {
  testing_support::TempDir dir;
  for (const ArchiveFile& f : files) {
    testing_support::WriteFileBytes(dir / ("expected/" + f.name), f.data);
    EXPECT_EQ(f.packed.back(), 0) << f.name;
  }
  const std::string archive = dir / "test.rar";
  testing_support::WriteFileBytes(archive, BuildArchive(files, solid));
  const auto result = testing_support::OracleVerify(archive, dir / "expected");
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

// ---------------------------------------------------------------------------
// The real sample

TEST(Unpack15, DecodesTheRealSample) {
  const Bytes arc = testing_support::ReadFileBytes(testing_support::FixturePath("rar15-comment.rar"));
  ASSERT_GE(arc.size(), 7u + 44u);
  // Marker, then the main header (with its embedded comment) by HEAD_SIZE.
  size_t pos = 7;
  ASSERT_EQ(arc[pos + 2], 0x73);
  ASSERT_EQ(Le16(arc, pos + 5), 44u);
  pos += 44;
  int decodedFiles = 0;
  while (pos + 32 <= arc.size()) {
    ASSERT_EQ(arc[pos + 2], 0x74);
    const uint32_t headSize = Le16(arc, pos + 5);
    const uint32_t packSize = Le32(arc, pos + 7);
    const uint32_t unpSize = Le32(arc, pos + 11);
    const uint32_t fileCrc = Le32(arc, pos + 16);
    const uint32_t unpVer = arc[pos + 24];
    const uint32_t method = arc[pos + 25];
    const uint32_t nameSize = Le16(arc, pos + 26);
    const std::string name(arc.begin() + static_cast<ptrdiff_t>(pos + 32),
                           arc.begin() + static_cast<ptrdiff_t>(pos + 32 + nameSize));
    const size_t dataPos = pos + headSize;
    ASSERT_LE(dataPos + packSize, arc.size());
    if (name == "FILE1.TXT") {
      EXPECT_EQ(unpVer, 15u);
      EXPECT_EQ(method, 0x33u);
      EXPECT_EQ(unpSize, 7u);
      EXPECT_EQ(fileCrc, 0xe27f07a9u);
      const Bytes packed(arc.begin() + static_cast<ptrdiff_t>(dataPos),
                         arc.begin() + static_cast<ptrdiff_t>(dataPos + packSize));
      auto state = NewChain();
      const Decoded out = DecodeFile(*state, packed, unpSize);
      ASSERT_EQ(out.result, unrar::kUnpack15Ok);
      EXPECT_EQ(out.data.size(), 7u);
      EXPECT_EQ(Crc(out.data), 0xe27f07a9u);
      ++decodedFiles;
    }
    pos = dataPos + packSize;
  }
  EXPECT_EQ(decodedFiles, 1);
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
  const char* name;
  Bytes (*make)();
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

const RoundTripCase kRoundTrips[] = {
    {"one_byte", [] { return Bytes{'x'}; }},
    {"all_byte_values", AllByteValues},
    {"short_text", [] { return FromString("abcabcabd, the cat sat on the mat; the cat sat."); }},
    {"repeated_words", RepeatedWords},
    {"long_run", LongRun},
    {"random", [] { return RandomBytes(100000, 3); }},
    {"text_200k", [] { return TextBytes(200000, 4); }},
    {"far_copies", FarCopies},
    {"near_pairs", NearPairs},
    {"mixed_binary", MixedBinary},
};

class Unpack15RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Unpack15RoundTrip, DecodesWhatTheCoderWrote) {
  const Bytes data = GetParam().make();
  Chain chain;
  const Bytes packed = CompressRar15(chain, data);
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
    auto state = NewChain();
    const Decoded out = DecodeFile(*state, packed, data.size(), chunk);
    ASSERT_EQ(out.result, unrar::kUnpack15Ok) << "chunk " << chunk;
    ASSERT_EQ(out.data.size(), data.size());
    ASSERT_TRUE(out.data == data) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Data, Unpack15RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& param) {
                           return std::string(param.param.name);
                         });

// The data above reaches every kind of item (else the round trips prove less).
TEST(Unpack15, RoundTripDataReachesEveryCode) {
  Rar15Counts total;
  for (const RoundTripCase& c : kRoundTrips) {
    Chain chain;
    CompressRar15(chain, c.make());
    const auto& s = chain.stream.Enc().rar15.counts;
    total.literalModeEntries += s.literalModeEntries;
    total.literalModeMatches += s.literalModeMatches;
    total.repeats += s.repeats;
    total.repeatBits += s.repeatBits;
    total.recentMatches += s.recentMatches;
    total.shortMatches += s.shortMatches;
    total.longMatches += s.longMatches;
    total.farMatches += s.farMatches;
    total.altSwitches += s.altSwitches;
    total.set2Items += s.set2Items;
    for (int k = 0; k < 3; ++k) total.longLengthForms[k] += s.longLengthForms[k];
  }
  EXPECT_GT(total.literalModeEntries, 0u);
  EXPECT_GT(total.literalModeMatches, 0u);
  EXPECT_GT(total.repeats, 0u);
  EXPECT_GT(total.repeatBits, 0u);
  EXPECT_GT(total.recentMatches, 0u);
  EXPECT_GT(total.shortMatches, 0u);
  EXPECT_GT(total.longMatches, 0u);
  EXPECT_GT(total.farMatches, 0u);
  EXPECT_GT(total.altSwitches, 0u);
  EXPECT_GT(total.set2Items, 0u);
  for (int k = 0; k < 3; ++k) EXPECT_GT(total.longLengthForms[k], 0u) << k;
}

TEST(Unpack15, RandomItemScripts) {
  Rar15Counts total;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const Script s = RandomScript(1000 + seed * 3000, seed);
    auto state = NewChain();
    const Decoded out = DecodeFile(*state, s.packed, s.data.size(), 1 + seed * 37);
    ASSERT_EQ(out.result, unrar::kUnpack15Ok) << "seed " << seed;
    ASSERT_TRUE(out.data == s.data) << "seed " << seed;
    total.farMatches += s.stats.farMatches;
    total.literalModeMatches += s.stats.literalModeMatches;
    total.repeatBits += s.stats.repeatBits;
    total.recentMatches += s.stats.recentMatches;
  }
  EXPECT_GT(total.farMatches, 0u);
  EXPECT_GT(total.literalModeMatches, 0u);
  EXPECT_GT(total.repeatBits, 0u);
  EXPECT_GT(total.recentMatches, 0u);
}

// ---------------------------------------------------------------------------
// Streams worked out by hand and the coder's own edge cases

TEST(Unpack15, DecodesAHandCodedStream) {
  // One literal 'A' at the start of a chain: the flags byte 1000 0000 (the
  // literal's single flag bit 1, then padding) is place 128 of the flags
  // order, P2 code 110001011; the literal is place 65, P1 code 11100101;
  // then the zero byte that ends every stream.
  const Bytes packed = {0xC5, 0xF2, 0x80, 0x00};
  rar15_harness::Rar15Stream coder;
  coder.BeginItems(true);
  EncodeItem(coder.Enc(), 0, 'A');
  EXPECT_EQ(coder.EndItems(), packed);
  auto state = NewChain();
  const Decoded out = DecodeFile(*state, packed, 1);
  ASSERT_EQ(out.result, unrar::kUnpack15Ok);
  EXPECT_EQ(out.data, Bytes{'A'});
}

// Items straight into the coder, with the bytes they stand for.
struct ItemWriter {
  rar15_harness::Rar15Stream coder;
  Bytes data;
  ItemWriter() { coder.BeginItems(true); }
  void Literal(uint8_t b) {
    EncodeItem(coder.Enc(), 0, b);
    data.push_back(b);
  }
  void Match(uint32_t d, uint32_t v) {
    EncodeItem(coder.Enc(), d, v);
    for (uint32_t k = 0; k < v; ++k) data.push_back(data[data.size() - d]);
  }
};

TEST(Unpack15, RepeatsAndTheRepeatBit) {
  ItemWriter w;
  for (int i = 0; i < 40; ++i) w.Literal(static_cast<uint8_t>(i * 7));
  for (int i = 0; i < 4; ++i) w.Match(20, 6);  // own code, 9, 9, then the bit 1
  w.Match(3, 4);                                 // a short match after the bit 0
  w.Match(20, 6);
  w.Literal('x');
  w.Match(20, 6);                                // repeat after a literal
  EXPECT_EQ(w.coder.Enc().rar15.counts.repeats, 4u);
  EXPECT_EQ(w.coder.Enc().rar15.counts.repeatBits, 1u);
  const Bytes packed = w.coder.EndItems();
  auto state = NewChain();
  const Decoded out = DecodeFile(*state, packed, w.data.size());
  ASSERT_EQ(out.result, unrar::kUnpack15Ok);
  EXPECT_TRUE(out.data == w.data);
}

TEST(Unpack15, AlternativeCodesSwitchOncePerChain) {
  rar15_harness::Rar15Stream coder;
  Bytes history;
  auto state = NewChain();
  for (int file = 0; file < 3; ++file) {
    coder.BeginItems(file == 0);
    const size_t start = history.size();
    const Bytes r = RandomBytes(40000, 50 + static_cast<uint32_t>(file));
    for (uint8_t b : r) {
      EncodeItem(coder.Enc(), 0, b);
      history.push_back(b);
    }
    for (uint32_t d : {39000u, 33000u, 39000u}) {
      EncodeItem(coder.Enc(), d, 40);
      for (int k = 0; k < 40; ++k) history.push_back(history[history.size() - d]);
    }
    // Length index 1 (set 1) now has its four-bit form.
    for (int k = 0; k < 3; ++k) {
      EncodeItem(coder.Enc(), 2, 3);
      for (int j = 0; j < 3; ++j) history.push_back(history[history.size() - 2]);
    }
    const Bytes packed = coder.EndItems();
    const Bytes data(history.begin() + static_cast<ptrdiff_t>(start), history.end());
    if (file > 0) unrar::ResetUnpack15(*state, true);
    const Decoded out = DecodeFile(*state, packed, data.size());
    ASSERT_EQ(out.result, unrar::kUnpack15Ok) << "file " << file;
    ASSERT_TRUE(out.data == data) << "file " << file;
  }
  EXPECT_EQ(coder.Enc().rar15.counts.altSwitches, 1u);
  EXPECT_GE(coder.Enc().rar15.counts.farMatches, 6u);
}

TEST(Unpack15, IgnoresBytesAfterTheStream) {
  const Bytes data = TextBytes(5000, 61);
  Chain chain;
  Bytes packed = CompressRar15(chain, data);
  packed.insert(packed.end(), {0, 0xFF, 0x55});
  auto state = NewChain();
  const Decoded out = DecodeFile(*state, packed, data.size());
  ASSERT_EQ(out.result, unrar::kUnpack15Ok);
  EXPECT_TRUE(out.data == data);
}

TEST(Unpack15, MatchRunningPastTheEndGivesTheFileOnly) {
  ItemWriter w;
  w.Literal('a');
  w.Literal('b');
  w.Match(2, 10);
  const Bytes packed = w.coder.EndItems();
  auto state = NewChain();
  const Decoded out = DecodeFile(*state, packed, 5);
  ASSERT_EQ(out.result, unrar::kUnpack15Ok);
  EXPECT_EQ(out.data, FromString("ababa"));
}

// ---------------------------------------------------------------------------
// Solid chains

std::vector<Bytes> ChainFiles() {
  std::vector<Bytes> files;
  files.push_back(TextBytes(30000, 21));
  files.push_back(TextBytes(30000, 21));  // identical: coded against the first
  files.push_back(FarCopies());
  files.push_back(Bytes{'z'});
  files.push_back(NearPairs());
  files.push_back(RepeatedWords());
  files.push_back(RandomBytes(5000, 22));
  return files;
}

TEST(Unpack15, SolidChainCarriesStateAcrossFiles) {
  const std::vector<Bytes> files = ChainFiles();
  Chain chain;
  std::vector<Bytes> packed;
  for (const Bytes& f : files) packed.push_back(CompressRar15(chain, f));
  // The second file is a copy of the first: a few far-reaching matches only.
  EXPECT_LT(packed[1].size(), packed[0].size() / 5);

  auto state = NewChain();
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) unrar::ResetUnpack15(*state, true);
    const Decoded out = DecodeFile(*state, packed[i], files[i].size());
    ASSERT_EQ(out.result, unrar::kUnpack15Ok) << "file " << i;
    ASSERT_TRUE(out.data == files[i]) << "file " << i;
  }

  // A file that is skipped (output discarded) still feeds the window.
  state = NewChain();
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) unrar::ResetUnpack15(*state, true);
    MemoryInput in{&packed[i]};
    MemoryOutput out;
    const unrar::Unpack15Output sink = (i % 2 == 0) ? unrar::Unpack15Output{} : unrar::Unpack15Output{WriteMemory, &out};
    ASSERT_EQ(unrar::DecodeUnpack15(*state, {ReadMemory, &in}, files[i].size(), sink), unrar::kUnpack15Ok);
    if (i % 2 == 1) {
      ASSERT_TRUE(out.data == files[i]) << "file " << i;
    }
  }

  // Without the chain's state the later files do not decode to their data.
  auto fresh = NewChain();
  const Decoded alone = DecodeFile(*fresh, packed[1], files[1].size());
  EXPECT_FALSE(alone.result == unrar::kUnpack15Ok && alone.data == files[1]);
}

TEST(Unpack15, SolidChainOfRandomScripts) {
  rar15_harness::Rar15Stream coder;
  Bytes history;
  auto state = NewChain();
  for (uint32_t i = 0; i < 12; ++i) {
    coder.BeginItems(i == 0);
    const Bytes data = EncodeRandomItems(coder.Enc(), history, 500 + i * 7000, 100 + i);
    const Bytes packed = coder.EndItems();
    if (i > 0) unrar::ResetUnpack15(*state, true);
    const Decoded out = DecodeFile(*state, packed, data.size());
    ASSERT_EQ(out.result, unrar::kUnpack15Ok) << "file " << i;
    ASSERT_TRUE(out.data == data) << "file " << i;
  }
}

// ---------------------------------------------------------------------------
// The independent readers accept the coder's streams: the coder, and so the
// decoder that mirrors it, follow the real format.

TEST(Unpack15Oracle, AcceptsSeparateFiles) {
  std::vector<ArchiveFile> files;
  for (const RoundTripCase& c : kRoundTrips) {
    ArchiveFile f{std::string(c.name) + ".bin", c.make(), {}};
    Chain chain;
    f.packed = CompressRar15(chain, f.data);
    files.push_back(std::move(f));
  }
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Script s = RandomScript(20000 + seed * 5000, 1000 + seed);
    files.push_back({"script" + std::to_string(seed) + ".bin", std::move(s.data), std::move(s.packed)});
  }
  ExpectOracleAccepts(files, false);
}

TEST(Unpack15Oracle, AcceptsSolidChain) {
  std::vector<ArchiveFile> files;
  Chain chain;
  int i = 0;
  for (Bytes& data : ChainFiles()) {
    ArchiveFile f{"file" + std::to_string(i++) + ".bin", std::move(data), {}};
    f.packed = CompressRar15(chain, f.data);
    files.push_back(std::move(f));
  }
  // A second chain on the same compressor, item by item.
  rar15_harness::Rar15Stream& coder = chain.stream;
  Bytes history;
  for (uint32_t k = 0; k < 6; ++k) {
    coder.BeginItems(k == 0);
    ArchiveFile f{"script" + std::to_string(k) + ".bin", EncodeRandomItems(coder.Enc(), history, 3000 + k * 9000, 200 + k), {}};
    f.packed = coder.EndItems();
    files.push_back(std::move(f));
  }
  // Two chains would need two archives; keep the scripts in their own.
  std::vector<ArchiveFile> scripts(files.begin() + 7, files.end());
  files.resize(7);
  ExpectOracleAccepts(files, true);
  ExpectOracleAccepts(scripts, true);
}

// ---------------------------------------------------------------------------
// Bad data

TEST(Unpack15, ReportsInputEndingEarly) {
  const Bytes data = TextBytes(20000, 31);
  Chain chain;
  const Bytes packed = CompressRar15(chain, data);
  // The last byte is the zero that follows the codes; the one before it ends them.
  for (size_t cut : {size_t{0}, size_t{1}, packed.size() / 2, packed.size() - 2}) {
    const Bytes part(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut));
    auto state = NewChain();
    const Decoded out = DecodeFile(*state, part, data.size());
    EXPECT_NE(out.result, unrar::kUnpack15Ok) << "cut " << cut;
    EXPECT_LT(out.data.size(), data.size());
  }
  // Asking for more than the stream holds.
  auto state = NewChain();
  EXPECT_EQ(DecodeFile(*state, packed, data.size() + 1000).result, unrar::kUnpack15Truncated);
}

TEST(Unpack15, ReportsDistanceBeforeTheData) {
  // First item a match: nothing is there to copy from.
  rar15_harness::Rar15Stream coder;
  coder.BeginItems(true);
  EncodeItem(coder.Enc(), 0, 'a');
  EncodeItem(coder.Enc(), 2, 5);  // reaches one byte before the start
  const Bytes packed = coder.EndItems();
  auto state = NewChain();
  EXPECT_EQ(DecodeFile(*state, packed, 6).result, unrar::kUnpack15BadDistance);

  // The same match after a byte more decodes.
  coder.BeginItems(true);
  EncodeItem(coder.Enc(), 0, 'a');
  EncodeItem(coder.Enc(), 0, 'b');
  EncodeItem(coder.Enc(), 2, 5);
  const Bytes good = coder.EndItems();
  state = NewChain();
  const Decoded out = DecodeFile(*state, good, 7);
  ASSERT_EQ(out.result, unrar::kUnpack15Ok);
  EXPECT_EQ(out.data, FromString("abababa"));
}

TEST(Unpack15, ReportsReadAndWriteFailures) {
  const Bytes data = TextBytes(100000, 41);
  Chain chain;
  const Bytes packed = CompressRar15(chain, data);

  auto state = NewChain();
  const Bytes part(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packed.size() / 2));
  MemoryInput in{&part};
  in.failAtEnd = true;
  MemoryOutput out;
  EXPECT_EQ(unrar::DecodeUnpack15(*state, {ReadMemory, &in}, data.size(), {WriteMemory, &out}),
            unrar::kUnpack15ReadError);

  state = NewChain();
  MemoryInput in2{&packed};
  MemoryOutput out2;
  out2.stopAfter = 70000;
  EXPECT_EQ(unrar::DecodeUnpack15(*state, {ReadMemory, &in2}, data.size(), {WriteMemory, &out2}),
            unrar::kUnpack15WriteStopped);
  EXPECT_LE(out2.data.size(), 70000u);
}

TEST(Unpack15, HostileInputEndsWithAResult) {
  // Random bytes and damaged streams: every call ends, inside its buffers
  // (the sanitizer build checks that), with a result and at most the size.
  Rng rng(77);
  const Bytes good = [] {
    Chain chain;
    return CompressRar15(chain, MixedBinary());
  }();
  for (int round = 0; round < 400; ++round) {
    Bytes packed;
    if (round % 2 == 0) {
      packed = RandomBytes(1 + rng() % 3000, rng());
    } else {
      packed = good;
      for (int k = 0; k < 1 + round % 5; ++k) packed[rng() % packed.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    const uint64_t size = 1 + rng() % 200000;
    auto state = NewChain();
    const Decoded out = DecodeFile(*state, packed, size, 1 + rng() % 5000);
    EXPECT_LE(out.data.size(), size);
    if (out.result == unrar::kUnpack15Ok) {
      EXPECT_EQ(out.data.size(), size);
    }
  }
}

TEST(Unpack15, EmptyFileReadsNothing) {
  auto state = NewChain();
  const Bytes none;
  const Decoded out = DecodeFile(*state, none, 0);
  EXPECT_EQ(out.result, unrar::kUnpack15Ok);
  EXPECT_TRUE(out.data.empty());
}

}  // namespace
