// Constant code tables of the RAR 1.5 stream, as lookup tables indexed by the
// next bits of the stream (first bit highest).
#pragma once
#include <array>
#include <cstdint>

namespace unrar::unpack15 {

// Canonical codes: the number of codes of each bit length 1..12. Codes are
// assigned by increasing length, then increasing symbol.
using LengthCounts = std::array<uint16_t, 12>;

constexpr LengthCounts kCountsL1 = {0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224};
constexpr LengthCounts kCountsL2 = {0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220};
constexpr LengthCounts kCountsP0 = {0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224};
constexpr LengthCounts kCountsP1 = {0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130};
constexpr LengthCounts kCountsP2 = {0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0};
constexpr LengthCounts kCountsP3 = {0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0};
constexpr LengthCounts kCountsP4 = {0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0};

constexpr unsigned kCanonicalBits = 12;

// Entry for the next 12 bits: (symbol << 4) | code length.
using CanonicalTable = std::array<uint16_t, 1u << kCanonicalBits>;

constexpr void FillCanonicalTable(const LengthCounts& counts, CanonicalTable& table) {
  uint32_t code = 0;
  uint32_t symbol = 0;
  for (uint32_t n = 1; n <= kCanonicalBits; ++n) {
    code <<= 1;
    for (uint32_t i = 0; i < counts[n - 1]; ++i, ++code, ++symbol) {
      const uint32_t first = code << (kCanonicalBits - n);
      const uint32_t last = (code + 1) << (kCanonicalBits - n);
      for (uint32_t e = first; e < last && e < table.size(); ++e)
        table[e] = static_cast<uint16_t>((symbol << 4) | n);
    }
  }
}

constexpr CanonicalTable BuildCanonicalTable(const LengthCounts& counts) {
  CanonicalTable table{};
  FillCanonicalTable(counts, table);
  return table;
}

// Every table is a complete prefix code, so no 12-bit pattern is left empty.
constexpr bool IsComplete(const CanonicalTable& table) {
  for (uint16_t e : table)
    if ((e & 15) == 0) return false;
  return true;
}
static_assert(IsComplete(BuildCanonicalTable(kCountsL1)) && IsComplete(BuildCanonicalTable(kCountsL2)) &&
              IsComplete(BuildCanonicalTable(kCountsP0)) && IsComplete(BuildCanonicalTable(kCountsP1)) &&
              IsComplete(BuildCanonicalTable(kCountsP2)) && IsComplete(BuildCanonicalTable(kCountsP3)) &&
              IsComplete(BuildCanonicalTable(kCountsP4)));

// The seven lookup tables (56 KB) are filled when the library is loaded
// rather than stored in its image, which keeps a program that links the
// library (the self-extracting stub) small.
struct CanonicalTables {
  CanonicalTable l1, l2, p0, p1, p2, p3, p4;
};
extern const CanonicalTables& kTables;

// Short codes: indexes 0..8 are match lengths 2..10 at distances 1..256, 9
// repeats the last match, 10..13 use the recent distances, 14 (alternative
// forms only) a distance of 32768 or more. Set 1 serves while the short
// length average is below 37, set 2 from then on.
enum ShortIndex : uint8_t {
  kShortRepeat = 9,
  kShortRecent1 = 10,
  kShortRecent4 = 13,
  kShortFar = 14,
  kShortIndexCount = 15,
};

struct ShortCode {
  uint8_t bits;   // 0: no code for this index
  uint8_t value;  // the code, right-aligned
};
using ShortCodeSet = std::array<ShortCode, kShortIndexCount>;

// Index order 0..14; the shared tail 9..13 is 1100, 1000, 10010, 100110, 100111.
constexpr ShortCodeSet kShortSet1Normal = {{
    {1, 0b0}, {3, 0b101}, {4, 0b1101}, {4, 0b1110}, {5, 0b11110}, {6, 0b111110},
    {7, 0b1111110}, {8, 0b11111110}, {8, 0b11111111},
    {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {0, 0}}};
constexpr ShortCodeSet kShortSet1Alt = {{
    {1, 0b0}, {4, 0b1010}, {4, 0b1101}, {4, 0b1110}, {5, 0b11110}, {6, 0b111110},
    {7, 0b1111110}, {8, 0b11111110}, {8, 0b11111111},
    {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {4, 0b1011}}};
constexpr ShortCodeSet kShortSet2Normal = {{
    {2, 0b00}, {3, 0b010}, {3, 0b011}, {3, 0b101}, {4, 0b1101}, {4, 0b1110},
    {5, 0b11110}, {6, 0b111110}, {6, 0b111111},
    {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {0, 0}}};
constexpr ShortCodeSet kShortSet2Alt = {{
    {2, 0b00}, {3, 0b010}, {3, 0b011}, {4, 0b1010}, {4, 0b1101}, {4, 0b1110},
    {5, 0b11110}, {6, 0b111110}, {6, 0b111111},
    {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {4, 0b1011}}};

constexpr unsigned kShortBits = 8;

// Entry for the next 8 bits: (index << 4) | code length; 0 when no code fits.
using ShortTable = std::array<uint8_t, 1u << kShortBits>;

constexpr ShortTable BuildShortTable(const ShortCodeSet& set) {
  ShortTable table{};
  for (uint32_t index = 0; index < set.size(); ++index) {
    const uint32_t n = set[index].bits;
    if (n == 0) continue;
    const uint32_t first = uint32_t{set[index].value} << (kShortBits - n);
    const uint32_t last = (uint32_t{set[index].value} + 1) << (kShortBits - n);
    for (uint32_t e = first; e < last; ++e) table[e] = static_cast<uint8_t>((index << 4) | n);
  }
  return table;
}

// [set 2][alternative form]
constexpr std::array<ShortTable, 4> kShortTables = {
    BuildShortTable(kShortSet1Normal), BuildShortTable(kShortSet1Alt),
    BuildShortTable(kShortSet2Normal), BuildShortTable(kShortSet2Alt)};

// Every pattern decodes and the code space adds up to exactly one, so each
// set is a complete prefix code.
constexpr bool IsComplete(const ShortCodeSet& set) {
  const ShortTable table = BuildShortTable(set);
  for (uint8_t e : table)
    if (e == 0) return false;
  uint32_t space = 0;
  for (const ShortCode& c : set)
    if (c.bits != 0) space += 1u << (kShortBits - c.bits);
  return space == 1u << kShortBits;
}
static_assert(IsComplete(kShortSet1Normal) && IsComplete(kShortSet1Alt) &&
              IsComplete(kShortSet2Normal) && IsComplete(kShortSet2Alt));

}  // namespace unrar::unpack15
