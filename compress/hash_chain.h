// The hash-chain match finders: one per RAR 2.0 dictionary size, which fill
// the symbol buffer, and the RAR 1.5 finder, which feeds the RAR 1.5 coder.
// The copies differ only in their constants and distance rules.
#pragma once
#include <cstdint>

#include "compress/compressor_operations.h"

namespace hash_chain {

struct Constants {
  int32_t dictionaryKb;
  uint32_t firstByteMask;  // bits of the first byte that enter the 3-byte hash
  uint32_t shift;          // hash3 = (b0 & mask) << 2*shift ^ b1 << shift ^ b2
  int32_t hashBits;
};

constexpr Constants kFamilies[] = {
    {64, 0x07, 6, 15}, {128, 0x1F, 6, 17}, {256, 0x3F, 6, 18}, {512, 0x1F, 7, 19}, {1024, 0x3F, 7, 20},
};

// Installs the RAR 2.0 family of the dictionary size; false when there is none.
bool InstallFamily(int32_t dictionaryKb, CompressorOperations& ops);

// Installs the RAR 1.5 finder (64 KB window, matches coded at once).
void InstallRar15(CompressorOperations& ops);

}  // namespace hash_chain
