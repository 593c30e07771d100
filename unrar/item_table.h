// Huffman tables whose entries carry what a code stands for, for the LZ
// decoders' hot loops: one look-up answers the item's kind, the base of its
// value and how many extra bits follow the code, and code and extra bits are
// taken from the 64-bit bit buffer in one step.
//
// An entry (64 bits) describes the code that the looked-up bits start with:
//   bits  0..31  the item's base less the code shifted over its extra bits,
//                so that base + extra value = this + (code and extra bits)
//   bits 32..37  64 - (code length + extra bits): the shift that brings
//                the code and its extra bits down from the buffer's top
//   bits 40..45  code length + extra bits
//   bits 48..63  the kind, a decoder's own number below kItemInvalid
// Codes longer than the quick bits look up kItemLong and are resolved from
// the canonical code's length limits, into an entry of the same form.
#pragma once
#include <cstddef>
#include <cstdint>

#include "unrar/bit_input.h"
#include "unrar/code_lengths.h"

namespace unrar {

// What a symbol stands for, as the decoder describes it to Build().
struct SymbolItem {
  uint16_t kind;
  uint8_t extra;  // extra bits after the code (at most 26)
  uint32_t base;
};

constexpr uint16_t kItemInvalid = 0xFFFE;  // a pattern no code covers: damaged data
constexpr uint16_t kItemLong = 0xFFFF;     // a code longer than the quick bits

constexpr unsigned ItemKind(uint64_t e) { return static_cast<unsigned>(e >> 48); }

// Takes the entry's code and extra bits from B (which holds them after a
// refill); answers the item's base plus the extra bits' value, modulo 2^32.
inline uint32_t TakeItem(BitBuffer64& b, uint64_t e) {
  const uint32_t v = static_cast<uint32_t>(e) + static_cast<uint32_t>(b.bits >> ((e >> 32) & 63));
  b.Skip(static_cast<unsigned>(e >> 40) & 63);
  return v;
}

template <unsigned QuickBits>
class ItemTable {
 public:
  static constexpr size_t kMaxSymbols = 320;  // RAR 5's main table has 306
  static constexpr unsigned kMaxCodeLength = 15;

  // Builds the table from code lengths (0 = symbol unused); DESCRIBE(symbol)
  // answers the symbol's SymbolItem. False for an over-subscribed set of
  // lengths; the unused patterns of an incomplete set are kItemInvalid.
  template <class Describe>
  bool Build(const uint8_t* lengths, size_t count, Describe describe);

  // The entry of the code at the top of B's bits, long codes resolved.
  uint64_t Find(const BitBuffer64& b) const {
    const uint64_t e = quick_[b.bits >> (64 - QuickBits)];
    if (ItemKind(e) != kItemLong) [[likely]]
      return e;
    return Resolve(b.bits);
  }

 private:
  static constexpr uint64_t MakeEntry(const SymbolItem& item, unsigned length, uint32_t code) {
    const unsigned total = length + item.extra;
    const auto biased = static_cast<uint32_t>(item.base - (uint64_t{code} << item.extra));
    return uint64_t{biased} | uint64_t{64 - total} << 32 | uint64_t{total} << 40 | uint64_t{item.kind} << 48;
  }
  uint64_t Resolve(uint64_t bits) const {
    const auto top = static_cast<uint32_t>(bits >> 48);
    for (unsigned len = QuickBits + 1; len <= kMaxCodeLength; len++) {
      if (top < limit_[len]) {
        const uint32_t code = top >> (16 - len);
        return MakeEntry(items_[symbols_[base_[len] + ((top - first_[len]) >> (16 - len))]], len, code);
      }
    }
    return uint64_t{kItemInvalid} << 48;
  }

  uint64_t quick_[1u << QuickBits] = {};
  uint32_t limit_[kMaxCodeLength + 1] = {};  // codes of this length or shorter are below (16 bits, left-aligned)
  uint32_t first_[kMaxCodeLength + 1] = {};  // first code of each length, left-aligned
  uint16_t base_[kMaxCodeLength + 1] = {};   // index of that code's symbol in symbols_
  uint16_t symbols_[kMaxSymbols] = {};       // symbols sorted by (length, value)
  SymbolItem items_[kMaxSymbols] = {};
};

template <unsigned QuickBits>
template <class Describe>
bool ItemTable<QuickBits>::Build(const uint8_t* lengths, size_t count, Describe describe) {
  static_assert(QuickBits >= 1 && QuickBits <= kMaxCodeLength);
  if (count > kMaxSymbols) return false;
  unsigned lengthCount[kMaxCodeLength + 1] = {};
  if (!CountCodeLengths(lengths, count, kMaxCodeLength, lengthCount)) return false;

  // An over-subscribed set is refused before anything changes: a table
  // that failed to build still decodes consistently.
  uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; len++) {
    code = (code << 1) + lengthCount[len];
    if (code > (1u << len)) return false;
  }
  // Canonical codes: each length's codes follow the shorter ones', in
  // symbol order.
  code = 0;
  unsigned index = 0;
  unsigned offset[kMaxCodeLength + 1] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; len++) {
    code <<= 1;
    first_[len] = code << (16 - len);
    base_[len] = static_cast<uint16_t>(index);
    offset[len] = index;
    code += lengthCount[len];
    limit_[len] = code << (16 - len);
    index += lengthCount[len];
  }
  for (size_t i = 0; i < count; i++) {
    if (lengths[i] == 0) continue;
    symbols_[offset[lengths[i]]++] = static_cast<uint16_t>(i);
    items_[i] = describe(static_cast<unsigned>(i));
  }

  // Quick entries: codes of one length are consecutive, so they fill the
  // table from its start; an entry's index shifted down is its code.
  uint64_t* q = quick_;
  for (unsigned len = 1; len <= QuickBits; len++) {
    const unsigned span = 1u << (QuickBits - len);
    const uint16_t* sym = symbols_ + base_[len];
    for (unsigned j = 0; j < lengthCount[len]; j++) {
      const auto c = static_cast<uint32_t>(q - quick_) >> (QuickBits - len);
      const uint64_t e = MakeEntry(items_[sym[j]], len, c);
      for (unsigned k = 0; k < span; k++) q[k] = e;
      q += span;
    }
  }
  // The rest start longer codes or none: Resolve() tells which.
  for (uint64_t* const end = quick_ + (1u << QuickBits); q < end; q++) *q = uint64_t{kItemLong} << 48;
  return true;
}

}  // namespace unrar
