// Bits most significant first into a growing byte vector: the RAR 5 coder
// builds each block apart, as the block's header must give its size.
#pragma once
#include <cstdint>
#include <vector>

struct Rar5BitWriter {
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;     // pending bits, right-aligned
  unsigned count = 0;   // how many

  // Appends the low N bits of VALUE, N <= 32.
  void Put(unsigned n, uint32_t value) {
    if (n == 0) return;
    acc = acc << n | (value & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1));
    count += n;
    while (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(acc >> count));
    }
  }
  uint64_t BitCount() const { return uint64_t{bytes.size()} * 8 + count; }
  // The last byte padded with zero bits.
  void Finish() {
    if (count != 0) bytes.push_back(static_cast<uint8_t>(acc << (8 - count)));
    count = 0;
    acc = 0;
  }
};
