// Constants of the archive format's ciphers.
#pragma once
#include <array>
#include <cstdint>

#include "common/rar20_cipher_table.h"

namespace cipher_tables {

constexpr uint32_t kInitialBlockKeys[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
constexpr uint16_t kStreamStep = 0x1234;

// Initial substitution table of the RAR 2.0 block cipher, shared with the reading library.
using rar20::kInitialSubstitution;

// The CRC-32 table (reflected polynomial 0xEDB88320): the ciphers index it directly.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace cipher_tables
