#include "unrar/huffman.h"
#include "unrar/code_lengths.h"

#include <cstring>

namespace unrar {

bool HuffmanTable::Build(const uint8_t* lengths, size_t count) {
  if (count > kMaxSymbols) return false;
  unsigned lengthCount[kMaxCodeLength + 1] = {};
  if (!CountCodeLengths(lengths, count, kMaxCodeLength, lengthCount)) return false;

  // Canonical codes: each length's codes follow the shorter ones', in
  // symbol order.
  uint32_t code = 0;
  unsigned index = 0;
  unsigned offset[kMaxCodeLength + 1] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; len++) {
    code <<= 1;
    first_[len] = code << (16 - len);
    base_[len] = static_cast<uint16_t>(index);
    offset[len] = index;
    code += lengthCount[len];
    if (code > (1u << len)) return false;  // over-subscribed
    limit_[len] = code << (16 - len);
    index += lengthCount[len];
  }
  for (size_t i = 0; i < count; i++)
    if (lengths[i] != 0) symbols_[offset[lengths[i]]++] = static_cast<uint16_t>(i);

  // Quick table: every pattern of kQuickBits bits that starts with a code of
  // that length or shorter. Canonical codes of one length are consecutive,
  // so they fill the table from its start; what they leave is 0.
  uint16_t* q = quick_;
  for (unsigned len = 1; len <= kQuickBits; len++) {
    const unsigned span = 1u << (kQuickBits - len);
    const uint16_t* sym = symbols_ + base_[len];
    for (unsigned j = 0; j < lengthCount[len]; j++) {
      const auto entry = static_cast<uint16_t>(len << 12 | sym[j]);
      for (unsigned k = 0; k < span; k++) q[k] = entry;
      q += span;
    }
  }
  std::memset(q, 0, static_cast<size_t>(quick_ + (1u << kQuickBits) - q) * sizeof *q);
  return true;
}

bool ReadBitLengthCode(BitInput& in, HuffmanTable& code) {
  uint8_t lengths[kBitLengthSymbols] = {};
  for (unsigned i = 0; i < kBitLengthSymbols;) {
    const uint8_t length = static_cast<uint8_t>(in.ReadBits(4));
    if (length != 15) {
      lengths[i++] = length;
      continue;
    }
    const unsigned zeros = in.ReadBits(4);
    if (zeros == 0) {
      lengths[i++] = 15;
      continue;
    }
    // A count of 1 gives three zeros; a run past the last symbol is cut short.
    for (unsigned n = zeros + 2; n > 0 && i < kBitLengthSymbols; n--) lengths[i++] = 0;
  }
  return code.Build(lengths, kBitLengthSymbols);
}

}  // namespace unrar
