// The hash-chain match finder with its lazy parser, one instantiation per
// dictionary size; the sizes differ only in the constants below.
#pragma once
#include <cstdint>

#include "compress/compressor.h"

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

// Installs the family of the dictionary size; 0 when there is none.
int InstallFamily(int32_t dictionaryKb, CompressorOperations& ops);

// Search budgets by compression type: {ordinary position, right after a match}.
// Type 0 stores (nothing is searched) but keeps type 1's budgets should the
// parser run, so a walk is never unbounded.
constexpr int32_t kBudgets[5][2] = {{5, 6}, {5, 6}, {5, 16}, {32, 64}, {256, 256}};

}  // namespace hash_chain
