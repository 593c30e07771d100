// CRC-32 of the archive format (reflected, polynomial 0xEDB88320): the
// checksum of every header and entry, and the table the ciphers index. The
// plug-in and the reading library both build from this one header; each
// decides where its tables live (the plug-in's image, or filled at load time
// in the reading library, which keeps the self-extracting stub small).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32 {

using Table = std::array<uint32_t, 256>;
// Slicing-by-8: eight tables, one 64-bit step per eight bytes.
using Tables = std::array<Table, 8>;

constexpr Table MakeTable() {
  Table t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr void FillTables(Tables& t) {
  t[0] = MakeTable();
  for (size_t i = 0; i < 256; i++)
    for (size_t s = 1; s < 8; s++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
}

constexpr Tables MakeTables() {
  Tables t{};
  FillTables(t);
  return t;
}

// The bare register update: callers start from 0xFFFFFFFF and complement at
// the end.
inline uint32_t Update(const Tables& t, uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size >= 8) {
    const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                               uint32_t{p[3]} << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

}  // namespace crc32
