// Item tables: entries that carry a symbol's kind and base, with its extra
// bits taken together with its code, for codes within and beyond the quick
// bits, incomplete sets and refused ones.
#include "unrar/item_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using unrar::BitBuffer64;
using unrar::ItemKind;
using unrar::ItemTable;
using unrar::SymbolItem;
using unrar::TakeItem;

// Symbol S stands for kind S % 3, base 1000 * S + 7, and S % 5 * 3 extra bits
// (up to 12): enough to tell every field apart.
SymbolItem Describe(unsigned symbol) {
  return {static_cast<uint16_t>(symbol % 3), static_cast<uint8_t>(symbol % 5 * 3), 1000 * symbol + 7};
}

// Canonical codes of LENGTHS, as a writer assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned len = 1; len <= 15; len++) {
    for (size_t s = 0; s < lengths.size(); s++)
      if (lengths[s] == len) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

struct BitWriter {
  std::vector<uint8_t> bytes;
  unsigned used = 0;  // bits of the last byte
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (used == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
      used = (used + 1) & 7;
    }
  }
};

// Writes symbols with random extra bits, then decodes them through the table.
void ExpectRoundTrip(const std::vector<uint8_t>& lengths, unsigned seed) {
  SCOPED_TRACE(seed);
  auto table = std::make_unique<ItemTable<6>>();
  ASSERT_TRUE(table->Build(lengths.data(), lengths.size(), Describe));
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  std::vector<unsigned> used;
  for (unsigned s = 0; s < lengths.size(); s++)
    if (lengths[s] != 0) used.push_back(s);

  std::mt19937 rng(seed);
  std::vector<unsigned> symbols;
  std::vector<uint32_t> extras;
  BitWriter w;
  for (int i = 0; i < 2000; i++) {
    const unsigned s = used[rng() % used.size()];
    const SymbolItem item = Describe(s);
    const uint32_t extra = item.extra == 0 ? 0 : static_cast<uint32_t>(rng()) & ((1u << item.extra) - 1);
    w.Put(codes[s], lengths[s]);
    w.Put(extra, item.extra);
    symbols.push_back(s);
    extras.push_back(extra);
  }
  w.bytes.resize(w.bytes.size() + 16, 0);

  BitBuffer64 b{w.bytes.data(), 0, 0};
  for (size_t i = 0; i < symbols.size(); i++) {
    b.Refill();
    const uint64_t e = table->Find(b);
    const SymbolItem item = Describe(symbols[i]);
    ASSERT_EQ(ItemKind(e), item.kind) << "item " << i;
    ASSERT_EQ(TakeItem(b, e), item.base + extras[i]) << "item " << i;
  }
}

TEST(ItemTable, CodesWithinAndBeyondTheQuickBitsDecodeWithTheirExtraBits) {
  // Codes of 1..15 bits against 6 quick bits; a flat code; a complete code
  // of many long lengths.
  const std::vector<std::vector<uint8_t>> sets = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15},
      {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
      {2, 2, 3, 0, 3, 4, 5, 7, 7, 8, 9, 10, 10, 10, 11, 11, 12, 13, 14, 15, 15, 0, 9},
  };
  unsigned seed = 1;
  for (const auto& lengths : sets) ExpectRoundTrip(lengths, seed++);
}

TEST(ItemTable, PatternsNoCodeCoversAreInvalid) {
  // A code of 1 bit (0) and one of 12 (1000 0000 0000): patterns 11… and
  // 1000 0000 0001… are not covered.
  std::vector<uint8_t> lengths = {1, 12};
  ItemTable<8> table;
  ASSERT_TRUE(table.Build(lengths.data(), lengths.size(), Describe));
  struct Case {
    uint64_t bits;
    unsigned kind;
  };
  const Case cases[] = {
      {0x0000000000000000u, Describe(0).kind},
      {0x8000000000000000u, Describe(1).kind},
      {0xC000000000000000u, unrar::kItemInvalid},
      {0x8010000000000000u, unrar::kItemInvalid},
  };
  for (const Case& c : cases) {
    BitBuffer64 b{nullptr, c.bits, 64};
    EXPECT_EQ(ItemKind(table.Find(b)), c.kind) << std::hex << c.bits;
  }
  // No codes at all: every pattern.
  const std::vector<uint8_t> none(10, 0);
  ASSERT_TRUE(table.Build(none.data(), none.size(), Describe));
  BitBuffer64 b{nullptr, 0x123456789ABCDEF0u, 64};
  EXPECT_EQ(ItemKind(table.Find(b)), unrar::kItemInvalid);
}

TEST(ItemTable, OverSubscribedLengthsAreRefusedAndTheTableKeepsItsCodes) {
  const std::vector<uint8_t> good = {1, 2, 3, 3};
  const std::vector<uint8_t> bad = {1, 1, 2, 15, 15};
  const std::vector<uint8_t> tooLong = {1, 16};
  ItemTable<4> table;
  ASSERT_TRUE(table.Build(good.data(), good.size(), Describe));
  EXPECT_FALSE(table.Build(bad.data(), bad.size(), Describe));
  EXPECT_FALSE(table.Build(tooLong.data(), tooLong.size(), Describe));
  // 110: symbol 2 of the good set.
  BitBuffer64 b{nullptr, 0xC000000000000000u, 64};
  const uint64_t e = table.Find(b);
  EXPECT_EQ(ItemKind(e), Describe(2).kind);
  EXPECT_EQ(TakeItem(b, e), Describe(2).base);  // 6 extra bits, all 0
  EXPECT_EQ(b.count, 64u - 3 - 6);
}

}  // namespace
