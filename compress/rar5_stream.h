// The RAR 5 LZ coder: one entry's bytes as a RAR 5 data stream, found by a
// hash-chain match finder over a window of the dictionary's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Rar5StreamSettings {
  // A power of two from 128 KB: no match reaches farther back.
  uint32_t dictionary = 1u << 22;
  // 1 (fastest) .. 5 (smallest).
  int level = 3;
};

// Codes SIZE bytes at DATA; the stream's last block is marked as such.
std::vector<uint8_t> CodeRar5Stream(const uint8_t* data, size_t size, const Rar5StreamSettings& settings);
