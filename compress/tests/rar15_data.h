// Files that lead the RAR 1.5 compressor into its rarer codes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "testing/test_support.h"

namespace rar15_data {

using Bytes = std::vector<uint8_t>;
using Rng = std::independent_bits_engine<std::mt19937, 32, uint32_t>;

// Appends count bytes copied from distance bytes back (distance <= size).
inline void CopyBack(Bytes& b, size_t distance, int count) {
  for (int k = 0; k < count; k++) {
    const uint8_t byte = b[b.size() - distance];
    b.push_back(byte);
  }
}

// Random bytes with many distinct 3-byte copies from 8193..32767 bytes back,
// and a few near ones first: with random literals the coder soon raises its
// near limit, after which such copies are coded as 3-byte matches.
inline Bytes WideThreeByteMatches() {
  Rng rng(41);
  Bytes b = testing_support::RandomBytes(33000, 42);
  while (b.size() < 160000) {
    for (int k = 0; k < 6; k++) b.push_back(static_cast<uint8_t>(rng()));
    const bool nearOne = b.size() < 40000 && rng() % 4 == 0;
    const size_t d = nearOne ? 300 + rng() % 7000 : 8193 + rng() % (32767 - 8193 + 1);
    CopyBack(b, d, 3);
  }
  return b;
}

// Copies from 32768 and more bytes back: the alternative short codes.
inline Bytes FarMatches() {
  Bytes block = testing_support::RandomBytes(20000, 11);
  Bytes b = block;
  Bytes filler = testing_support::TextBytes(30000, 12);
  b.insert(b.end(), filler.begin(), filler.end());
  b.insert(b.end(), block.begin(), block.end());
  b.insert(b.end(), filler.begin(), filler.begin() + 15000);
  b.insert(b.end(), block.begin() + 3000, block.begin() + 9000);
  return b;
}

// Runs of random literals long enough for literal mode, near 3- and 4-byte
// copies inside them (coded in literal mode), and long copies that end it.
inline Bytes LiteralModeRuns() {
  Rng rng(7);
  Bytes b = testing_support::RandomBytes(2000, 8);
  while (b.size() < 120000) {
    for (int k = 0; k < 30; k++) b.push_back(static_cast<uint8_t>(rng()));
    if (rng() % 2 == 0) {
      const size_t d = 1 + rng() % 8000;
      CopyBack(b, std::min(d, b.size()), 3 + static_cast<int>(rng() % 2));
      for (int k = 0; k < 25; k++) b.push_back(static_cast<uint8_t>(rng()));
    }
    const size_t d = 1 + rng() % 30000;
    CopyBack(b, std::min(d, b.size()), 40);
  }
  return b;
}

}  // namespace rar15_data
