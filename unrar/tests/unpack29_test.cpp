// The RAR 2.9 decoder's filter stage and PPM loop on hand-made input: the
// standard filters undo their encoders' transforms, filtered blocks are held
// back until complete, hostile records end in a status, and the bytes
// behind the PPM escape byte mean what the format says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "unrar/unpack29.h"
#include "unrar/unpack29_filters.h"

namespace {

using Bytes = std::vector<uint8_t>;
using unrar::DecodeResult;
using unrar::FilterType;

// Packed bytes handed to the bit reader from memory, as far as they go.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  static ptrdiff_t Fn(void* opaque, uint8_t* dst, size_t n) {
    auto& s = *static_cast<MemorySource*>(opaque);
    const size_t k = std::min(n, s.size - s.pos);
    if (k != 0) std::memcpy(dst, s.data + s.pos, k);
    s.pos += k;
    return static_cast<ptrdiff_t>(k);
  }
};

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes DeltaForward(const Bytes& data, uint32_t channels) {
  Bytes out;
  for (uint32_t ch = 0; ch < channels; ch++) {
    uint8_t prev = 0;
    for (size_t i = ch; i < data.size(); i += channels) {
      out.push_back(static_cast<uint8_t>(prev - data[i]));
      prev = data[i];
    }
  }
  return out;
}

Bytes RgbForward(const Bytes& data, uint32_t width, uint32_t redPos) {
  Bytes d = data;
  for (size_t i = redPos; i + 2 < d.size(); i += 3) {
    d[i] = static_cast<uint8_t>(d[i] - d[i + 1]);
    d[i + 2] = static_cast<uint8_t>(d[i + 2] - d[i + 1]);
  }
  Bytes out;
  for (uint32_t ch = 0; ch < 3; ch++) {
    int prev = 0;
    for (size_t i = ch; i < d.size(); i += 3) {
      int predicted = prev;
      if (i >= width + 3) {
        const int up = d[i - width], upLeft = d[i - width - 3];
        const int p = prev + up - upLeft;
        const int pa = std::abs(p - prev), pb = std::abs(p - up), pc = std::abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft;
      }
      out.push_back(static_cast<uint8_t>(predicted - d[i]));
      prev = d[i];
    }
  }
  return out;
}

const uint8_t* RunOn(FilterType type, std::vector<uint32_t> regs, Bytes& data, Bytes& scratch, uint32_t offset = 0) {
  regs.resize(7);
  regs[4] = static_cast<uint32_t>(data.size());
  scratch.assign(data.size() + 8, 0);
  data.resize(data.size() + 8);
  const uint8_t* out = unrar::RunFilter(type, regs.data(), data.data(), scratch.data(),
                                        regs[4], offset);
  data.resize(regs[4]);
  return out;
}

TEST(Unpack29Filters, X86AddressesBecomeRelativeAgain) {
  // The block starts at file offset 0x1000; each instruction's address
  // field is at block position 1, so its place in the file is 0x1001.
  struct Case {
    uint8_t op;
    uint32_t stored;
    uint32_t e8, e8e9;  // the field after each filter
  };
  const Case cases[] = {
      {0xE8, 0x00002001u, 0x00001000u, 0x00001000u},  // inside the 16 MB space: relative again
      {0xE8, 0xFFFFFFF0u, 0x00FFFFF0u, 0x00FFFFF0u},  // below the file's start, back into the space
      {0xE8, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u},  // too far below: left alone
      {0xE8, 0x01000000u, 0x01000000u, 0x01000000u},  // beyond the space: left alone
      {0xE9, 0x00002001u, 0x00002001u, 0x00001000u},  // jumps only for the second filter
      {0x90, 0x00002001u, 0x00002001u, 0x00002001u},  // no call at all
  };
  for (const Case& c : cases) {
    for (FilterType type : {FilterType::kE8, FilterType::kE8E9}) {
      Bytes data = {c.op, 0, 0, 0, 0, 0x90, 0x90, 0x90};
      for (int k = 0; k < 4; k++) data[1 + k] = static_cast<uint8_t>(c.stored >> (8 * k));
      Bytes scratch;
      const uint8_t* out = RunOn(type, {}, data, scratch, 0x1000);
      const uint32_t field = out[1] | out[2] << 8 | out[3] << 16 | uint32_t{out[4]} << 24;
      EXPECT_EQ(field, type == FilterType::kE8 ? c.e8 : c.e8e9) << std::hex << c.stored;
    }
  }
  // An address field that would reach past the block is not touched.
  Bytes tail = {0x90, 0x90, 0x90, 0x90, 0xE8, 1, 0, 0};
  Bytes scratch;
  const uint8_t* out = RunOn(FilterType::kE8, {}, tail, scratch, 0);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x90, 0x90, 0x90, 0x90, 0xE8, 1, 0, 0}));
}

TEST(Unpack29Filters, StandardFiltersUndoTheirEncoders) {
  const Bytes samples = Random(30000, 2);
  for (uint32_t channels : {1u, 3u, 4u}) {
    Bytes data = DeltaForward(samples, channels);
    Bytes scratch;
    const uint8_t* out = RunOn(FilterType::kDelta, {channels}, data, scratch);
    EXPECT_EQ(Bytes(out, out + samples.size()), samples) << channels;
  }

  // An image of 40 pixels a row, smooth so that every predictor wins somewhere.
  Bytes image(40 * 3 * 50);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>((i % 120) * 2 + (i / 120) * 3 + (i % 7));
  for (uint32_t redPos : {0u, 2u}) {
    Bytes data = RgbForward(image, 120, redPos);
    Bytes scratch;
    const uint8_t* out = RunOn(FilterType::kRgb, {120 + 3, redPos}, data, scratch);
    EXPECT_EQ(Bytes(out, out + image.size()), image) << redPos;
  }
}

// Parameters a program cannot work with leave the block as it is.
TEST(Unpack29Filters, UnusableParametersLeaveTheBlockAlone) {
  const Bytes original = Random(300, 3);
  struct Case {
    FilterType type;
    std::vector<uint32_t> regs;
  };
  for (const Case& c : {Case{FilterType::kDelta, {0}}, Case{FilterType::kDelta, {5000}},
                        Case{FilterType::kAudio, {0}}, Case{FilterType::kAudio, {129}},
                        Case{FilterType::kRgb, {400, 0}}, Case{FilterType::kRgb, {30, 3}}}) {
    Bytes data = original;
    Bytes scratch;
    const uint8_t* out = RunOn(c.type, c.regs, data, scratch);
    EXPECT_EQ(Bytes(out, out + original.size()), original) << static_cast<int>(c.type);
  }
  // Blocks too short to hold an instruction.
  for (FilterType type : {FilterType::kE8, FilterType::kItanium}) {
    Bytes data = {0xE8, 1, 2, 3};
    Bytes scratch;
    const uint8_t* out = RunOn(type, {}, data, scratch);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xE8, 1, 2, 3}));
  }
}

// The audio predictor: a smooth wave, coded by an encoder that keeps the
// decoder's own state, comes back sample for sample.
TEST(Unpack29Filters, AudioFilterFollowsItsPredictor) {
  Bytes wave(4000);
  for (size_t i = 0; i < wave.size(); i++) wave[i] = static_cast<uint8_t>(128 + 100 * std::sin(static_cast<double>(i) * 0.05) + static_cast<double>(i % 3));
  // The encoder side: the residual is what makes the decoder's prediction
  // come out as the sample; found by trying every byte against a copy of
  // the decoder, one sample at a time.
  Bytes coded;
  Bytes scratch(wave.size() + 8), data;
  for (size_t n = 0; n < wave.size(); n++) {
    for (int r = 0; r < 256; r++) {
      data = coded;
      data.push_back(static_cast<uint8_t>(r));
      std::vector<uint32_t> regs = {1, 0, 0, 0, static_cast<uint32_t>(data.size()), 0, 0};
      data.resize(data.size() + 8);
      const uint8_t* out = unrar::RunFilter(FilterType::kAudio, regs.data(), data.data(), scratch.data(),
                                            regs[4], 0);
      if (out[n] == wave[n]) {
        coded.push_back(static_cast<uint8_t>(r));
        break;
      }
      ASSERT_NE(r, 255) << n;
    }
    if (n == 300) break;  // enough samples for several weight updates
  }
  EXPECT_EQ(coded.size(), 301u);
  // Small residuals: the predictor learnt the wave.
  size_t small = 0;
  for (size_t i = 100; i < coded.size(); i++) small += static_cast<int8_t>(coded[i]) > -8 && static_cast<int8_t>(coded[i]) < 8;
  EXPECT_GT(small, 150u);
}

// Itanium bundles with branch slots: their targets are relative again
// after the filter, counted in bundles from the file's start.
TEST(Unpack29Filters, ItaniumBranchTargetsBecomeRelative) {
  Bytes data(16 * 8 + 32, 0);
  auto setBits = [&](size_t bundle, unsigned pos, unsigned count, uint32_t value) {
    for (unsigned k = 0; k < count; k++) {
      const size_t bit = bundle * 16 * 8 + pos + k;
      data[bit / 8] = static_cast<uint8_t>((data[bit / 8] & ~(1u << (bit % 8))) | ((value >> k & 1u) << (bit % 8)));
    }
  };
  auto getBits = [&](const uint8_t* d, size_t bundle, unsigned pos, unsigned count) {
    uint32_t v = 0;
    for (unsigned k = 0; k < count; k++) {
      const size_t bit = bundle * 16 * 8 + pos + k;
      v |= uint32_t{d[bit / 8] >> (bit % 8) & 1u} << k;
    }
    return v;
  };
  // Bundle 2: template 0x10 (slot 2 may branch), opcode 5 in slot 2.
  data[2 * 16] = 0x10;
  setBits(2, 2 * 41 + 5 + 37, 4, 5);
  setBits(2, 2 * 41 + 5 + 13, 20, 1000);
  // Bundle 3: the same template, another opcode: left alone.
  data[3 * 16] = 0x10;
  setBits(3, 2 * 41 + 5 + 37, 4, 4);
  setBits(3, 2 * 41 + 5 + 13, 20, 1000);
  Bytes scratch;
  const uint32_t offset = 16 * 10;  // the block starts at bundle 10 of its file
  const uint8_t* out = RunOn(FilterType::kItanium, {}, data, scratch, offset);
  EXPECT_EQ(getBits(out, 2, 2 * 41 + 5 + 13, 20), 1000u - 12u);
  EXPECT_EQ(getBits(out, 3, 2 * 41 + 5 + 13, 20), 1000u);
  EXPECT_EQ(getBits(out, 2, 2 * 41 + 5 + 37, 4), 5u);
}

// ---------------------------------------------------------------------------
// The filter stage against a window

struct Collected {
  Bytes bytes;
  static bool Fn(void* opaque, const uint8_t* data, size_t size) {
    auto& c = *static_cast<Collected*>(opaque);
    c.bytes.insert(c.bytes.end(), data, data + size);
    return true;
  }
};

struct WindowRig {
  unrar::Window window;
  Collected out;
  Bytes written;
  WindowRig() {
    window.Allocate(0x10000);
    window.SetSink(Collected::Fn, &out);
  }
  void Write(const Bytes& b) {
    for (uint8_t x : b) window.PutByte(x);
    written.insert(written.end(), b.begin(), b.end());
  }
};

TEST(Unpack29Filters, FilteredBlocksAreHeldBackUntilComplete) {
  // The second time the block straddles the end of the window's ring.
  for (size_t headSize : {size_t{100}, size_t{0x10000 - 20}}) {
    SCOPED_TRACE(headSize);
    WindowRig rig;
    unrar::Filters29 filters;
    const uint32_t regs[7] = {1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(filters.AddBlock(FilterType::kDelta, headSize, 50, regs), DecodeResult::kOk);
    const Bytes plain = Random(50, 4);
    Bytes head = Random(headSize, 5), tail = Random(30, 6);
    for (size_t i = 0; i < head.size(); i += 0x4000) {
      rig.Write(Bytes(head.begin() + static_cast<ptrdiff_t>(i),
                      head.begin() + static_cast<ptrdiff_t>(std::min(head.size(), i + 0x4000))));
      ASSERT_EQ(filters.Flush(rig.window, 0), DecodeResult::kOk);
    }
    const Bytes coded = DeltaForward(plain, 1);
    rig.Write(Bytes(coded.begin(), coded.begin() + 20));
    ASSERT_EQ(filters.Flush(rig.window, 0), DecodeResult::kOk);
    EXPECT_EQ(rig.out.bytes, head);  // the block's first 20 bytes wait
    EXPECT_EQ(filters.PendingCount(), 1u);
    rig.Write(Bytes(coded.begin() + 20, coded.end()));
    rig.Write(tail);
    ASSERT_EQ(filters.Flush(rig.window, 0), DecodeResult::kOk);
    Bytes want = head;
    want.insert(want.end(), plain.begin(), plain.end());
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(rig.out.bytes, want);
    EXPECT_EQ(filters.PendingCount(), 0u);
    EXPECT_EQ(rig.window.Delivered(), rig.window.Total());
  }
}

TEST(Unpack29Filters, FiltersOnOneBlockRunInTurn) {
  WindowRig rig;
  unrar::Filters29 filters;
  const uint32_t regs[7] = {2, 0, 0, 0, 0, 0, 0};
  const Bytes plain = Random(64, 7);
  ASSERT_EQ(filters.AddBlock(FilterType::kDelta, 0, 64, regs), DecodeResult::kOk);
  ASSERT_EQ(filters.AddBlock(FilterType::kDelta, 0, 64, regs), DecodeResult::kOk);
  // Encoded twice: the second filter works on the first one's output.
  rig.Write(DeltaForward(DeltaForward(plain, 2), 2));
  ASSERT_EQ(filters.Flush(rig.window, 0), DecodeResult::kOk);
  EXPECT_EQ(rig.out.bytes, plain);
}

TEST(Unpack29Filters, HostileBlocksEndInAStatus) {
  WindowRig rig;
  unrar::Filters29 filters;
  const uint32_t regs[7] = {1, 0, 0, 0, 0, 0, 0};
  // Longer than the program's memory.
  EXPECT_EQ(filters.AddBlock(FilterType::kDelta, 0, unrar::kFilterMemory / 2 + 1, regs), DecodeResult::kBadData);
  EXPECT_EQ(filters.AddBlock(FilterType::kE8, 0, unrar::kFilterMemory + 1, regs), DecodeResult::kBadData);
  EXPECT_EQ(filters.AddBlock(FilterType::kUnknown, 0, 10, regs), DecodeResult::kUnsupported);
  // No more than a bounded count pending.
  size_t added = 0;
  while (filters.AddBlock(FilterType::kDelta, 1000000 + added, 1, regs) == DecodeResult::kOk) added++;
  EXPECT_EQ(added, unrar::Filters29::kMaxFilters);

  // A block that starts inside one already delivered never runs.
  unrar::Filters29 overlapping;
  ASSERT_EQ(overlapping.AddBlock(FilterType::kDelta, 0, 20, regs), DecodeResult::kOk);
  ASSERT_EQ(overlapping.AddBlock(FilterType::kDelta, 10, 20, regs), DecodeResult::kOk);
  const Bytes data = Random(40, 8);
  rig.Write(data);
  ASSERT_EQ(overlapping.Flush(rig.window, 0), DecodeResult::kOk);
  ASSERT_EQ(rig.out.bytes.size(), 40u);
  EXPECT_EQ(Bytes(rig.out.bytes.begin() + 20, rig.out.bytes.end()), Bytes(data.begin() + 20, data.end()));
  EXPECT_EQ(overlapping.PendingCount(), 0u);
}

// A filter record as the stream stores it, numbers in their 16-bit form.
struct RecordWriter {
  Bytes bytes;
  size_t bit = 0;
  void Bits(uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0; bit++) {
      if (bit / 8 == bytes.size()) bytes.push_back(0);
      if (v >> i & 1u) bytes[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    }
  }
  void Number(uint32_t v) {
    Bits(3, 2);
    Bits(v >> 16, 16);
    Bits(v & 0xFFFF, 16);
  }
};

TEST(Unpack29Filters, RecordsAreCheckedBeforeTheyCount) {
  constexpr uint8_t kProgram = 0x80, kLength = 0x20, kRegisters = 0x10;
  struct Case {
    const char* what;
    uint8_t flags;
    std::vector<uint32_t> numbers;  // program, start, length, code size
    size_t codeBytes;
    size_t cut;  // bytes dropped from the record's end
    DecodeResult want;
  };
  const Case cases[] = {
      {"a program that is none of the standard ones", kProgram | kLength, {1, 0, 100, 20}, 20, 0,
       DecodeResult::kUnsupported},
      {"a program number beyond those defined", kProgram | kLength, {5, 0, 100, 20}, 20, 0, DecodeResult::kBadData},
      {"a block far beyond the window", kProgram | kLength, {1, 0x500000, 100, 20}, 20, 0, DecodeResult::kBadData},
      {"no code", kProgram | kLength, {1, 0, 100, 0}, 0, 0, DecodeResult::kBadData},
      {"code longer than the record", kProgram | kLength, {1, 0, 100, 20}, 20, 5, DecodeResult::kBadData},
      {"register 4 other than the length", kProgram | kLength | kRegisters, {1, 0, 100, 20}, 20, 0,
       DecodeResult::kBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWriter w;
    w.Number(c.numbers[0]);
    w.Number(c.numbers[1]);
    w.Number(c.numbers[2]);
    if (c.flags & kRegisters) {
      w.Bits(1u << 4, 7);
      w.Number(7);
    }
    w.Number(c.numbers[3]);
    for (size_t i = 0; i < c.codeBytes; i++) w.Bits(static_cast<uint32_t>(i * 7), 8);
    w.bytes.resize(w.bytes.size() - c.cut);
    unrar::Filters29 filters;
    EXPECT_EQ(filters.AddRecord(c.flags, w.bytes.data(), w.bytes.size(), 0), c.want);
    EXPECT_EQ(filters.PendingCount(), 0u);
  }
}

// ---------------------------------------------------------------------------
// LZ blocks written by hand: a few symbols with 4-bit codes

struct BitWriter {
  Bytes bytes;
  size_t bit = 0;
  void Bits(uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0; bit++) {
      if (bit / 8 == bytes.size()) bytes.push_back(0);
      if (v >> i & 1u) bytes[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    }
  }
};

// The main symbols given codes, each 4 bits long: its code is its rank.
constexpr unsigned kUsedMain[] = {'a', 'b', 'c', 'd', 256, 257, 258, 259, 263, 271};

// An LZ table header: every used main symbol 4 bits long, distance slots
// 0..3 two bits, repeat length slot 0 one bit. KEEP sends the lengths as
// unchanged from the previous tables.
void WriteTables(BitWriter& w, bool keep) {
  w.Bits(0, 1);  // LZ
  w.Bits(keep ? 1 : 0, 1);
  // The bit-length code: symbols 0..15 four bits long, so that each
  // length difference is sent as itself.
  for (unsigned i = 0; i < 20; i++) w.Bits(i < 16 ? 4 : 0, 4);
  uint8_t lengths[unrar::Unpack29::kTableSize] = {};
  for (unsigned s : kUsedMain) lengths[s] = 4;
  for (unsigned d = 0; d < 4; d++) lengths[unrar::Unpack29::kMainSymbols + d] = 2;
  lengths[unrar::Unpack29::kMainSymbols + unrar::Unpack29::kDistSymbols + unrar::Unpack29::kLowDistSymbols] = 1;
  for (uint8_t l : lengths) w.Bits(keep ? 0 : l, 4);
}

void Main(BitWriter& w, unsigned symbol) {
  for (unsigned rank = 0; rank < std::size(kUsedMain); rank++)
    if (kUsedMain[rank] == symbol) return w.Bits(rank, 4);
  ADD_FAILURE() << "no code for " << symbol;
}
void Match(BitWriter& w, unsigned distance) {  // length 3, distance 1..4
  Main(w, 271);
  w.Bits(distance - 1, 2);
}
void EndOfFile(BitWriter& w, bool newTablesNext) {
  Main(w, 256);
  w.Bits(newTablesNext ? 1 : 0, 2);
}

struct LzRig {
  std::unique_ptr<unrar::Unpack29> decoder = std::make_unique<unrar::Unpack29>();
  unrar::Window window;
  Collected out;
  LzRig() {
    decoder->Reset();
    window.Allocate(unrar::Window::kMaxSize);
    window.SetSink(Collected::Fn, &out);
  }
  // Decodes one entry of SIZE bytes from W's bytes.
  DecodeResult Entry(const BitWriter& w, uint64_t size) {
    MemorySource source{w.bytes.data(), w.bytes.size()};
    unrar::BitInput in;
    in.Reset(MemorySource::Fn, &source);
    out.bytes.clear();
    return decoder->Decode(in, window, size);
  }
};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Unpack29Lz, MatchesAndRepeatsCopyWhatTheyName) {
  BitWriter w;
  WriteTables(w, false);
  for (char c : {'a', 'b', 'c'}) Main(w, static_cast<unsigned>(c));
  Match(w, 3);     // "abc"
  Main(w, 263);    // a short match: length 2, distance 1
  w.Bits(0, 2);
  Main(w, 259);    // the last distance again, length 2
  w.Bits(0, 1);
  Main(w, 258);    // the last match again
  EndOfFile(w, false);
  LzRig rig;
  ASSERT_EQ(rig.Entry(w, 12), DecodeResult::kOk);
  EXPECT_EQ(Text(rig.out.bytes), "abcabccccccc");
}

// Three entries of one solid stream: the end-of-file symbol of each says
// whether the next one starts with tables of its own; matches reach back
// into the entries before.
TEST(Unpack29Lz, SolidEntriesContinueTheStream) {
  BitWriter first, second, third;
  WriteTables(first, false);
  Main(first, 'a');
  Main(first, 'b');
  EndOfFile(first, true);
  WriteTables(second, false);
  Main(second, 'c');
  Match(second, 3);
  EndOfFile(second, false);
  Main(third, 'd');  // no tables: the last ones go on
  Match(third, 4);
  EndOfFile(third, false);
  LzRig rig;
  ASSERT_EQ(rig.Entry(first, 2), DecodeResult::kOk);
  EXPECT_EQ(Text(rig.out.bytes), "ab");
  ASSERT_EQ(rig.Entry(second, 4), DecodeResult::kOk);
  EXPECT_EQ(Text(rig.out.bytes), "cabc");
  ASSERT_EQ(rig.Entry(third, 4), DecodeResult::kOk);
  EXPECT_EQ(Text(rig.out.bytes), "dabc");
}

TEST(Unpack29Lz, BrokenStreamsAreBadData) {
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> body;
    uint64_t size;
    DecodeResult want;
  };
  const Case cases[] = {
      {"a match before the data starts", [](BitWriter& w) { Main(w, 'a'); Match(w, 4); }, 4, DecodeResult::kBadData},
      {"the file ends before its size", [](BitWriter& w) { Main(w, 'a'); EndOfFile(w, false); }, 5,
       DecodeResult::kBadData},
      {"the data ends before the file", [](BitWriter& w) { Main(w, 'a'); }, 100000, DecodeResult::kBadData},
      {"a filter program of no standard kind",
       [](BitWriter& w) {
         // Program 1 (the first), start 0, length 10, 4 bytes of code.
         BitWriter record;
         for (uint32_t number : {1u, 0u, 10u, 4u}) record.Bits(number, 6);
         record.Bits(0x12345678u >> 16, 16);
         record.Bits(0x5678u, 16);
         ASSERT_EQ(record.bytes.size(), 7u);
         Main(w, 257);
         w.Bits(0x80 | 0x20 | 6, 8);  // new program, block length given, size in the next byte
         w.Bits(7 - 7, 8);
         for (uint8_t b : record.bytes) w.Bits(b, 8);
         Main(w, 'a');
       },
       1, DecodeResult::kUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    WriteTables(w, false);
    c.body(w);
    LzRig rig;
    EXPECT_EQ(rig.Entry(w, c.size), c.want);
  }
}

// ---------------------------------------------------------------------------
// The PPM loop, on a model that answers a script

class ScriptedModel : public unrar::PpmModel {
 public:
  explicit ScriptedModel(std::vector<int> script) : script_(std::move(script)) {}
  DecodeResult StartBlock(unrar::BitInput& in, int& escapeChar) override {
    in.ReadBits(8);  // the block's flags byte
    escapeChar = kEscape;
    blocks++;
    return DecodeResult::kOk;
  }
  int DecodeChar(unrar::BitInput&) override { return next_ < script_.size() ? script_[next_++] : -1; }
  void Reset() override { next_ = 0; }
  static constexpr int kEscape = 0xAA;
  int blocks = 0;  // block headers read

 private:
  std::vector<int> script_;
  size_t next_ = 0;
};

struct PpmRun {
  DecodeResult result;
  Bytes out;
};

PpmRun DecodePpm(const std::vector<int>& script, uint64_t size) {
  static const Bytes packed = [] {
    Bytes b(64, 0);
    b[0] = 0x80;  // a PPM block
    return b;
  }();
  MemorySource source{packed.data(), packed.size()};
  ScriptedModel model(script);
  auto decoder = std::make_unique<unrar::Unpack29>();
  decoder->SetPpmModel(&model);
  decoder->Reset();
  unrar::Window window;
  window.Allocate(unrar::Window::kMaxSize);
  Collected out;
  window.SetSink(Collected::Fn, &out);
  unrar::BitInput in;
  in.Reset(MemorySource::Fn, &source);
  PpmRun run;
  run.result = decoder->Decode(in, window, size);
  run.out = out.bytes;
  return run;
}

TEST(Unpack29Ppm, EscapeCodesMeanWhatTheFormatSays) {
  constexpr int E = ScriptedModel::kEscape;
  struct Case {
    const char* what;
    std::vector<int> script;
    Bytes want;
  };
  const Case cases[] = {
      {"plain bytes", {'a', 'b', 'c'}, {'a', 'b', 'c'}},
      {"the escape byte itself", {'a', E, 1, 'b'}, {'a', E, 'b'}},
      {"a run of the last byte: length + 4", {'x', E, 5, 2}, Bytes(7, 'x')},
      {"a match: distance + 2 in three bytes, length + 32", {'1', '2', '3', E, 4, 0, 0, 1, 0}, {}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    if (c.want.empty()) {
      // "123" and 32 bytes copied from 3 back.
      c.want = {'1', '2', '3'};
      for (int i = 0; i < 32; i++) c.want.push_back(c.want[c.want.size() - 3]);
    }
    const PpmRun run = DecodePpm(c.script, c.want.size());
    EXPECT_EQ(run.result, DecodeResult::kOk);
    EXPECT_EQ(run.out, c.want);
  }
}

// In a solid chain the end code of a PPM file is decoded with it; the next
// file starts a block of its own whether the end code was there or not.
TEST(Unpack29Ppm, SolidFilesStartABlockOfTheirOwn) {
  constexpr int E = ScriptedModel::kEscape;
  struct Case {
    const char* what;
    std::vector<int> script;
    int blocks;  // headers read for both files
  };
  const Case cases[] = {
      {"an end code", {'a', 'b', E, 2, 'c'}, 2},
      {"no end code", {'a', 'b', 'x', 'c'}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedModel model(c.script);
    auto decoder = std::make_unique<unrar::Unpack29>();
    decoder->SetPpmModel(&model);
    decoder->Reset();
    unrar::Window window;
    window.Allocate(unrar::Window::kMaxSize);
    Collected out;
    window.SetSink(Collected::Fn, &out);
    BitWriter first, second;
    first.Bits(0x80, 8);  // a PPM block's flags byte, then the model's bytes
    for (int i = 0; i < 8; i++) first.Bits(0, 8);
    second.Bits(0x80, 8);
    for (int i = 0; i < 8; i++) second.Bits(0, 8);
    for (const BitWriter* w : {&first, &second}) {
      MemorySource source{w->bytes.data(), w->bytes.size()};
      unrar::BitInput in;
      in.Reset(MemorySource::Fn, &source);
      ASSERT_EQ(decoder->Decode(in, window, w == &first ? 2 : 1), DecodeResult::kOk);
    }
    EXPECT_EQ(Text(out.bytes), "abc");
    EXPECT_EQ(model.blocks, c.blocks);
  }
}

TEST(Unpack29Ppm, DamageAndEarlyEndsAreBadData) {
  constexpr int E = ScriptedModel::kEscape;
  struct Case {
    const char* what;
    std::vector<int> script;
    uint64_t size;
    DecodeResult want;
  };
  const Case cases[] = {
      {"the model fails", {'a', -1}, 5, DecodeResult::kBadData},
      {"the file ends before its size", {'a', E, 2}, 5, DecodeResult::kBadData},
      {"a match before the data starts", {'a', E, 4, 0, 0, 9, 0}, 40, DecodeResult::kBadData},
      {"a run with no byte before it", {E, 5, 1}, 5, DecodeResult::kBadData},
      {"a filter record cut short", {'a', E, 3, 0x80}, 5, DecodeResult::kBadData},
      {"a filter record without code", {'a', E, 3, 0x80 | 0x20 | 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5,
       DecodeResult::kBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodePpm(c.script, c.size).result, c.want);
  }
  // Without a model a PPM block is not supported.
  auto decoder = std::make_unique<unrar::Unpack29>();
  decoder->Reset();
  unrar::Window window;
  window.Allocate(unrar::Window::kMaxSize);
  static const uint8_t kPacked[] = {0x80, 0, 0, 0};
  MemorySource source{kPacked, sizeof kPacked};
  unrar::BitInput in;
  in.Reset(MemorySource::Fn, &source);
  EXPECT_EQ(decoder->Decode(in, window, 10), DecodeResult::kUnsupported);
}

}  // namespace
