// The RAR 5 decoder on streams built here item by item: what the archives
// of the fixtures cannot show (windows that grow past their first size,
// filter blocks larger than the window, the ARM filter, damage that a
// writer never produces) and the limits on memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/bit_input.h"
#include "unrar/unpack50.h"
#include "unrar/unpack50_filters.h"
#include "unrar/unrar.h"
#include "unrar/window.h"

namespace {

using Bytes = std::vector<uint8_t>;

// MSB-first bits.
class BitWriter {
 public:
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      acc_ = acc_ << 1 | ((value >> i) & 1);
      if (++count_ == 8) {
        bytes_.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  uint64_t Bits() const { return bytes_.size() * 8 + count_; }
  // The bytes, the last one padded with zero bits.
  Bytes Finish() const {
    Bytes b = bytes_;
    if (count_ != 0) b.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    return b;
  }

 private:
  Bytes bytes_;
  uint32_t acc_ = 0;
  unsigned count_ = 0;
};

// Canonical codes of a set of lengths: shorter codes first, equal lengths
// in symbol order.
std::vector<uint32_t> CodesOf(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned len = 1; len <= 15; len++) {
    for (size_t s = 0; s < lengths.size(); s++)
      if (lengths[s] == len) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

// Writes RAR 5 streams with fixed tables: literals 9 bits, the other main
// symbols 7, distance slots 6, aligned bits 4, repeat lengths 6.
class StreamWriter {
 public:
  StreamWriter() {
    lengths_.assign(430, 0);
    for (int i = 0; i < 256; i++) lengths_[i] = 9;
    for (int i = 256; i < 306; i++) lengths_[i] = 7;
    for (int i = 306; i < 370; i++) lengths_[i] = 6;
    for (int i = 370; i < 386; i++) lengths_[i] = 4;
    for (int i = 386; i < 430; i++) lengths_[i] = 6;
    main_ = Codes(0, 306);
    dist_ = Codes(306, 64);
    align_ = Codes(370, 16);
    len_ = Codes(386, 44);
  }

  void BeginBlock(bool tables) {
    body_ = BitWriter();
    tables_ = tables;
    if (!tables) return;
    // The bit-length code: every symbol 5 bits long; the lengths follow
    // as plain symbols.
    for (int i = 0; i < 20; i++) body_.Put(5, 4);
    for (uint8_t l : lengths_) body_.Put(l, 5);
  }
  void Literal(uint8_t b) { Symbol(b); }
  void Literals(const Bytes& b) {
    for (uint8_t x : b) Literal(x);
  }
  void Match(uint32_t length, uint32_t distance) {
    const uint32_t bonus = (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
    unsigned lbits = 0;
    uint32_t lextra = 0;
    const unsigned lslot = LengthSlot(length - bonus, lbits, lextra);
    Symbol(262 + lslot);
    body_.Put(lextra, lbits);
    const uint32_t v = distance - 1;
    if (v < 4) {
      body_.Put(dist_[v], lengths_[306 + v]);
      return;
    }
    unsigned top = 31;
    while (!((v >> top) & 1)) top--;
    const unsigned bits = top - 1;
    const unsigned slot = 2 * (bits + 1) + ((v >> bits) & 1);
    body_.Put(dist_[slot], lengths_[306 + slot]);
    const uint32_t extra = v - ((2u | (slot & 1)) << bits);
    if (bits < 4) {
      body_.Put(extra, bits);
    } else {
      body_.Put(extra >> 4, bits - 4);
      body_.Put(align_[extra & 15], lengths_[370 + (extra & 15)]);
    }
  }
  void RepeatOld(unsigned index, uint32_t length) {
    Symbol(258 + index);
    unsigned bits = 0;
    uint32_t extra = 0;
    const unsigned slot = LengthSlot(length, bits, extra);
    body_.Put(len_[slot], lengths_[386 + slot]);
    body_.Put(extra, bits);
  }
  void RepeatLast() { Symbol(257); }
  void Filter(uint32_t start, uint32_t length, unsigned type, unsigned channels = 1) {
    Symbol(256);
    for (uint32_t field : {start, length}) {
      body_.Put(3, 2);  // four bytes
      for (int i = 0; i < 4; i++) body_.Put((field >> (8 * i)) & 0xFF, 8);
    }
    body_.Put(type, 3);
    if (type == unrar::kFilterDelta) body_.Put(channels - 1, 5);
  }
  // Ends the block: header, then its bits.
  void EndBlock(bool last) {
    const Bytes bits = body_.Finish();
    const uint32_t size = static_cast<uint32_t>(bits.size());
    const unsigned lastBits = static_cast<unsigned>(body_.Bits() % 8 == 0 ? 8 : body_.Bits() % 8);
    const unsigned sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
    const uint8_t flags = static_cast<uint8_t>((lastBits - 1) | (sizeBytes - 1) << 3 | (last ? 0x40 : 0) |
                                               (tables_ ? 0x80 : 0));
    out_.push_back(flags);
    out_.push_back(static_cast<uint8_t>(0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16)));
    for (unsigned i = 0; i < sizeBytes; i++) out_.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out_.insert(out_.end(), bits.begin(), bits.end());
  }
  const Bytes& Stream() const { return out_; }

 private:
  std::vector<uint32_t> Codes(size_t from, size_t n) {
    return CodesOf(std::vector<uint8_t>(lengths_.begin() + static_cast<ptrdiff_t>(from),
                                        lengths_.begin() + static_cast<ptrdiff_t>(from + n)));
  }
  void Symbol(unsigned s) { body_.Put(main_[s], lengths_[s]); }
  static unsigned LengthSlot(uint32_t length, unsigned& bits, uint32_t& extra) {
    if (length < 10) {
      bits = 0;
      extra = 0;
      return length - 2;
    }
    for (unsigned slot = 8; slot < 44; slot++) {
      bits = slot / 4 - 1;
      const uint32_t base = 2 + ((4u | (slot & 3)) << bits);
      if (length >= base && length - base < (1u << bits)) {
        extra = length - base;
        return slot;
      }
    }
    ADD_FAILURE() << "no slot for length " << length;
    return 0;
  }

  std::vector<uint8_t> lengths_;
  std::vector<uint32_t> main_, dist_, align_, len_;
  BitWriter body_;
  bool tables_ = false;
  Bytes out_;
};

struct MemorySource {
  const Bytes* data;
  size_t pos = 0;
  static ptrdiff_t Read(void* opaque, uint8_t* dst, size_t size) {
    auto& m = *static_cast<MemorySource*>(opaque);
    const size_t n = std::min(size, m.data->size() - m.pos);
    std::memcpy(dst, m.data->data() + m.pos, n);
    m.pos += n;
    return static_cast<ptrdiff_t>(n);
  }
};

bool Collect(void* opaque, const uint8_t* data, size_t size) {
  static_cast<Bytes*>(opaque)->insert(static_cast<Bytes*>(opaque)->end(), data, data + size);
  return true;
}

// One solid chain: a decoder, its window and what it delivered.
struct Chain {
  unrar::Unpack50 decoder;
  unrar::Window window;
  unrar::BitInput input;
  Bytes out;

  unrar::DecodeResult Decode(const Bytes& stream, uint64_t size, uint64_t dictionary, bool continues = false) {
    if (!continues) {
      window.StartChain();
      decoder.Reset();
    }
    out.clear();
    MemorySource source{&stream};
    input.Reset(MemorySource::Read, &source);
    const uint32_t limit = unrar::Unpack50::WindowLimit(dictionary, continues ? window.Total() : 0, size);
    const unrar::DecodeResult r = decoder.Decode(input, window, limit, size, Collect, &out);
    window.SetSink(nullptr, nullptr);
    return r;
  }
};

Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& x : b) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

// Literals, a far match, the old distances and the last length, over two
// blocks, the second without tables.
TEST(Unpack50, ItemsAcrossBlocksDecodeAsWritten) {
  StreamWriter w;
  Bytes want = Noise(3000, 1);
  w.BeginBlock(true);
  w.Literals(want);
  auto copy = [&](uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) want.push_back(want[want.size() - distance]);
  };
  w.Match(300, 2999);  // past 0x100: one of its bytes is implied by the distance
  copy(300, 2999);
  w.Match(5, 1);  // a run
  copy(5, 1);
  w.EndBlock(false);
  w.BeginBlock(false);
  w.Match(20, 7);
  copy(20, 7);
  w.RepeatOld(2, 40);  // the distance two matches back: 2999
  copy(40, 2999);
  w.RepeatLast();
  copy(40, 2999);
  w.Literal('x');
  want.push_back('x');
  w.EndBlock(true);

  Chain c;
  ASSERT_EQ(c.Decode(w.Stream(), want.size(), 0x20000), unrar::DecodeResult::kOk);
  EXPECT_EQ(c.out, want);
}

// An entry larger than the first window: the window grows with the output
// and keeps every byte a match may reach; the next entry of the chain
// reaches back into it.
TEST(Unpack50, WindowGrowsWithTheOutputAndKeepsTheChain) {
  constexpr size_t kSize = 6 << 20;
  const Bytes first = Noise(kSize, 2);
  StreamWriter w;
  w.BeginBlock(true);
  w.Literals(first);
  w.EndBlock(true);
  Chain c;
  ASSERT_EQ(c.Decode(w.Stream(), kSize, 16 << 20), unrar::DecodeResult::kOk);
  EXPECT_EQ(c.out, first);
  EXPECT_EQ(c.window.Size(), 8u << 20);  // what 6 MB need, not the 16 MB dictionary

  StreamWriter next;
  next.BeginBlock(true);
  next.Match(4000, static_cast<uint32_t>(kSize - 100));  // near the start of the first entry
  next.EndBlock(true);
  ASSERT_EQ(c.Decode(next.Stream(), 4000, 16 << 20, true), unrar::DecodeResult::kOk);
  EXPECT_EQ(c.out, Bytes(first.begin() + 100, first.begin() + 4100));
}

// Filtered blocks come out filtered, also when a block is larger than the
// window; bytes around them pass unchanged.
TEST(Unpack50, FiltersApplyToTheirBlocksOnly) {
  // The largest block (4 MB) of x86 code behind a 128 KB dictionary.
  Bytes plain = Noise(0x400000 + 10, 3);
  for (uint8_t& b : plain)
    if (b == 0xE8) b = 0;
  for (size_t i = 10; i + 5 < plain.size(); i += 4096) {
    plain[i] = 0xE8;
    const uint32_t absolute = static_cast<uint32_t>(i + 1 + 0x1234);  // made absolute at its field's offset
    std::memcpy(&plain[i + 1], &absolute, 4);
  }
  StreamWriter w;
  w.BeginBlock(true);
  w.Filter(10, 0x400000, unrar::kFilterE8);
  w.Literals(plain);
  w.EndBlock(true);
  Chain c;
  ASSERT_EQ(c.Decode(w.Stream(), plain.size(), 0x20000), unrar::DecodeResult::kOk);
  ASSERT_EQ(c.out.size(), plain.size());
  EXPECT_EQ(c.window.Size(), 0x20000u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 10, c.out.begin()));
  for (size_t i = 10; i + 5 < plain.size(); i += 4096) {
    uint32_t relative;
    std::memcpy(&relative, &c.out[i + 1], 4);
    ASSERT_EQ(relative, 0x1234u) << i;
  }
}

// Known answers of each filter, worked by hand.
TEST(Unpack50, FilterKnownAnswers) {
  struct Case {
    const char* what;
    unrar::PendingFilter filter;
    Bytes in, out;
  };
  const Case cases[] = {
      // Two channels stored one after the other, each as running differences.
      {"delta", {0, 6, unrar::kFilterDelta, 2}, {0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03}, {1, 0xFF, 2, 0xFD, 3, 0xFA}},
      // A call at entry offset 0x100: its field (offset 0x101) held 0x201.
      {"E8", {0x100, 8, unrar::kFilterE8, 0}, {0xE8, 0x01, 0x02, 0, 0, 0x90, 0x90, 0x90},
       {0xE8, 0x00, 0x01, 0, 0, 0x90, 0x90, 0x90}},
      // A negative address that was made positive by the 16 MB span.
      {"E8 negative", {0, 8, unrar::kFilterE8, 0}, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0},
       {0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0}},
      // E9 is a jump only for the E8E9 filter; the last four bytes are never a field.
      {"E9", {0, 9, unrar::kFilterE8E9, 0}, {0xE9, 0x11, 0, 0, 0, 0xE8, 0x11, 0, 0},
       {0xE9, 0x10, 0, 0, 0, 0xE8, 0x11, 0, 0}},
      {"E9 not for E8", {0, 6, unrar::kFilterE8, 0}, {0xE9, 0x11, 0, 0, 0, 0}, {0xE9, 0x11, 0, 0, 0, 0}},
      // BL at entry offset 8: its word offset counts from 8 / 4 = 2.
      {"ARM", {4, 8, unrar::kFilterArm, 0}, {0, 0, 0, 0, 0x05, 0x00, 0x00, 0xEB},
       {0, 0, 0, 0, 0x03, 0x00, 0x00, 0xEB}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes data = k.in;
    Bytes out(data.size());
    const uint8_t* r = unrar::ApplyFilter50(k.filter, data.data(), out.data());
    EXPECT_EQ(Bytes(r, r + data.size()), k.out);
  }
}

// Damage a writer never produces ends as bad data, never as wrong output.
TEST(Unpack50, DamagedStreamsAreBadData) {
  const Bytes text = Noise(200, 4);
  auto build = [&](auto&& items, bool tables = true) {
    StreamWriter w;
    w.BeginBlock(tables);
    w.Literals(text);
    items(w);
    w.EndBlock(true);
    return w.Stream();
  };
  const Bytes good = build([](StreamWriter&) {});
  struct Case {
    const char* what;
    Bytes stream;
    uint64_t size;
  };
  Bytes badCheck = good;
  badCheck[1] ^= 1;
  const Case cases[] = {
      {"distance before the first byte", build([](StreamWriter& w) { w.Match(4, 201); }), 204},
      {"old distance never set", build([](StreamWriter& w) { w.RepeatOld(3, 4); }), 204},
      {"block checksum", badCheck, 200},
      {"no tables", build([](StreamWriter&) {}, false), 200},
      {"more than the entry's size", good, 199},
      {"less than the entry's size", good, 201},
      {"cut short", Bytes(good.begin(), good.end() - 20), 200},
      {"filter block past the end", build([](StreamWriter& w) { w.Filter(0, 100, unrar::kFilterE8); }), 200},
      {"overlapping filters", build([](StreamWriter& w) {
         w.Filter(0, 100, unrar::kFilterE8);
         w.Filter(50, 100, unrar::kFilterE8);
         w.Literals(Bytes(300, 1));
       }), 500},
      {"filter beyond 4 MB", build([](StreamWriter& w) { w.Filter(0, 0x400001, unrar::kFilterE8); }), 200},
      {"unknown filter", build([](StreamWriter& w) { w.Filter(0, 10, 5); }), 200},
  };
  Chain c;
  ASSERT_EQ(c.Decode(good, 200, 0x20000), unrar::DecodeResult::kOk);
  // A size the writer did not know: the last block ends the entry.
  ASSERT_EQ(c.Decode(good, unrar::Unpack50::kUnknownSize, 0x20000), unrar::DecodeResult::kOk);
  EXPECT_EQ(c.out, text);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(c.Decode(k.stream, k.size, 0x20000), unrar::DecodeResult::kBadData);
  }
}

// The window is sized by what the chain can reach, never by the header's
// word alone; beyond the library's limit the entry is not supported.
TEST(Unpack50, WindowLimits) {
  using unrar::Unpack50;
  EXPECT_EQ(Unpack50::WindowLimit(0x80000000u, 0, 1000), 0x20000u);   // a tiny file, a 2 GB dictionary
  EXPECT_EQ(Unpack50::WindowLimit(0x400000, 0, 100u << 20), 0x400000u); // the dictionary bounds it
  EXPECT_EQ(Unpack50::WindowLimit(0x1000000, 3u << 20, 2u << 20), 0x800000u);  // chain plus entry
  EXPECT_EQ(Unpack50::WindowLimit(0x80000000u, 0, uint64_t{3} << 30), 0u);
  EXPECT_EQ(Unpack50::WindowLimit(0x80000000u, UINT64_MAX, 10), 0u);
  EXPECT_EQ(Unpack50::WindowLimit(unrar::kMaxWindow50, 0, uint64_t{1} << 40), unrar::kMaxWindow50);

  // A header that claims 1 GB of output costs no more than the data makes.
  StreamWriter w;
  w.BeginBlock(true);
  w.Literals(Noise(1000, 5));
  w.EndBlock(true);
  Chain c;
  EXPECT_EQ(c.Decode(w.Stream(), unrar::kMaxWindow50, unrar::kMaxWindow50), unrar::DecodeResult::kBadData);
  EXPECT_LE(c.window.Size(), 0x400000u);
  EXPECT_EQ(c.Decode(w.Stream(), uint64_t{1} << 40, uint64_t{1} << 40), unrar::DecodeResult::kUnsupported);
}

// Growing a ring that has wrapped keeps its last SIZE bytes, and only those.
TEST(Unpack50, GrownWindowKeepsWhatTheRingHeld) {
  unrar::Window w;
  ASSERT_TRUE(w.GrowTo(0x20000));
  w.StartChain();
  const Bytes data = Noise(0x50000, 6);
  for (uint8_t b : data) w.PutByte(b);
  ASSERT_TRUE(w.GrowTo(0x80000));
  EXPECT_EQ(w.Total(), 0x20000u);
  EXPECT_TRUE(w.IsValidDistance(0x20000));
  EXPECT_FALSE(w.IsValidDistance(0x20001));
  w.CopyMatch(0x20000, 16);
  Bytes tail;
  w.SetSink(Collect, &tail);
  ASSERT_TRUE(w.Flush());
  ASSERT_GE(tail.size(), 16u);
  EXPECT_EQ(Bytes(tail.end() - 16, tail.end()), Bytes(data.end() - 0x20000, data.end() - 0x20000 + 16));
}

// Entries of a solid archive that the caller skips are decoded all the
// same, so that the ones after them find the window they continue.
TEST(Unpack50, SkippedEntriesOfASolidArchiveKeepTheChain) {
  const std::string path = testing_support::FixturePath("modern/rar5_solid.rar");
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  RARHeaderData header{};
  int index = 0, tested = 0;
  while (RARReadHeader(h, &header) == ERAR_SUCCESS) {
    const bool test = index++ % 3 == 2;
    EXPECT_EQ(RARProcessFile(h, test ? RAR_TEST : RAR_SKIP, nullptr, nullptr), ERAR_SUCCESS) << index;
    tested += test ? 1 : 0;
  }
  RARCloseArchive(h);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(tested, 2);
}

}  // namespace
