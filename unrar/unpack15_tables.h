// The RAR 1.5 codes (common/rar15_model.h) as lookup tables indexed by the
// next bits of the stream (first bit highest).
#pragma once
#include <array>
#include <cstdint>

#include "common/rar15_model.h"

namespace unrar::unpack15 {

constexpr unsigned kCanonicalBits = 12;

// Entry for the next 12 bits: (symbol << 4) | code length.
using CanonicalTable = std::array<uint16_t, 1u << kCanonicalBits>;

constexpr void FillCanonicalTable(const rar15::LengthCounts& counts, CanonicalTable& table) {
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

constexpr CanonicalTable BuildCanonicalTable(const rar15::LengthCounts& counts) {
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
static_assert(IsComplete(BuildCanonicalTable(rar15::kCountsL1)) && IsComplete(BuildCanonicalTable(rar15::kCountsL2)) &&
              IsComplete(BuildCanonicalTable(rar15::kCountsP[0])) && IsComplete(BuildCanonicalTable(rar15::kCountsP[1])) &&
              IsComplete(BuildCanonicalTable(rar15::kCountsP[2])) && IsComplete(BuildCanonicalTable(rar15::kCountsP[3])) &&
              IsComplete(BuildCanonicalTable(rar15::kCountsP[4])));

// The seven lookup tables (56 KB) are filled when the library is loaded
// rather than stored in its image, which keeps a program that links the
// library (the self-extracting stub) small.
struct CanonicalTables {
  CanonicalTable l1, l2;
  std::array<CanonicalTable, 5> p;  // by rar15::LiteralPlaceTable and LongDistPlaceTable
};
extern const CanonicalTables& kTables;

constexpr unsigned kShortBits = 8;

// Entry for the next 8 bits: (index << 4) | code length; 0 when no code fits.
using ShortTable = std::array<uint8_t, 1u << kShortBits>;

constexpr ShortTable BuildShortTable(const rar15::ShortCodeSet& set) {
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

// By rar15::ShortForm.
constexpr std::array<ShortTable, 4> kShortTables = {
    BuildShortTable(rar15::kShortSets[0]), BuildShortTable(rar15::kShortSets[1]),
    BuildShortTable(rar15::kShortSets[2]), BuildShortTable(rar15::kShortSets[3])};

// Every pattern decodes and the code space adds up to exactly one, so each
// set is a complete prefix code.
constexpr bool IsComplete(const rar15::ShortCodeSet& set) {
  const ShortTable table = BuildShortTable(set);
  for (uint8_t e : table)
    if (e == 0) return false;
  uint32_t space = 0;
  for (const rar15::ShortCode& c : set)
    if (c.bits != 0) space += 1u << (kShortBits - c.bits);
  return space == 1u << kShortBits;
}
static_assert(IsComplete(rar15::kShortSets[0]) && IsComplete(rar15::kShortSets[1]) &&
              IsComplete(rar15::kShortSets[2]) && IsComplete(rar15::kShortSets[3]));

}  // namespace unrar::unpack15
