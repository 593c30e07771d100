// Canonical Huffman decoding tables (codes MSB first, lengths 1..15), as both
// RAR 2.0 and the table coding of its blocks use them.
//
// Codes up to kQuickBits long decode with one table look-up; longer ones by
// comparing the next 16 bits against each length's left-aligned limit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "unrar/bit_input.h"

namespace unrar {

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kQuickBits = 10;
// Answered by Decode for a bit pattern that no code of the table covers.
constexpr unsigned kInvalidSymbol = 0xFFFF;

class HuffmanTable {
 public:
  // Builds the decoder from code lengths (0 = symbol unused). Answers false
  // for an over-subscribed set of lengths, which no encoder produces. An
  // incomplete set is allowed; its unused patterns decode as kInvalidSymbol.
  bool Build(const uint8_t* lengths, size_t count);

  // IN is a BitInput, a BitCursor or a BitBuffer64. Codes of up to
  // kQuickBits bits cost one look-up; a quick entry of 0 sends the rare
  // longer ones (and patterns no code covers) to the length limits.
  template <class Reader>
  unsigned Decode(Reader& in) const {
    const uint32_t bits = in.Peek16();
    const uint16_t e = quick_[bits >> (16 - kQuickBits)];
    if (e != 0) {
      in.Skip(e >> 12);
      return e & 0x0FFF;
    }
    return DecodeLong(in, bits);
  }

 private:
  template <class Reader>
  unsigned DecodeLong(Reader& in, uint32_t bits) const {
    for (unsigned len = kQuickBits + 1; len <= kMaxCodeLength; len++) {
      if (bits < limit_[len]) {
        in.Skip(len);
        return symbols_[base_[len] + ((bits - first_[len]) >> (16 - len))];
      }
    }
    return kInvalidSymbol;
  }

  static constexpr size_t kMaxSymbols = 1024;
  uint32_t limit_[kMaxCodeLength + 1] = {};  // codes of this length or shorter are below
  uint32_t first_[kMaxCodeLength + 1] = {};  // first code of each length, left-aligned
  uint16_t base_[kMaxCodeLength + 1] = {};   // index of that code's symbol in symbols_
  uint16_t quick_[1u << kQuickBits] = {};    // length << 12 | symbol
  uint16_t symbols_[kMaxSymbols] = {};       // symbols sorted by (length, value)
};

// RAR 2.9 and RAR 5 send their tables' code lengths through a code of 20
// symbols, whose own lengths come first: 4 bits each, 15 followed by a
// 4-bit count of zeros less 2 (0: the length 15 itself). Reads them and
// builds that code; false when its lengths are over-subscribed.
constexpr unsigned kBitLengthSymbols = 20;
bool ReadBitLengthCode(BitInput& in, HuffmanTable& code);

}  // namespace unrar
