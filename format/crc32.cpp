/*
 * Computes the reflected CRC-32 from tables built at compile time and returns the raw register, so
 * a caller seeds and complements it and can carry it across buffers.
 */
#include "format/crc32.h"

#include <array>

namespace {

// Slicing-by-8: eight tables so the hot loop takes 64 bits per step.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  // t[s][i] is byte i followed by s zero bytes, so t[0] must be complete first and s must rise.
  for (uint32_t i = 0; i < 256; i++)
    for (int s = 1; s < 8; s++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr auto kCrcTables = MakeCrcTables();

uint32_t LoadLittle32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length) {
  // Null gives 0 whatever the length, dropping the register passed in.
  if (data == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  const auto& t = kCrcTables;
  while (length >= 8) {
    // The old register reaches only the first four bytes; byte 0 has seven after it, hence t[7].
    uint32_t lo = crc ^ LoadLittle32(p);
    uint32_t hi = LoadLittle32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

uint16_t HeaderCrc(const void* headerFromOffset2, size_t length) {
  // Keeps the complement's low half: register 0x12345678 gives 0xA987.
  return static_cast<uint16_t>(~CrcUpdate(0xFFFFFFFFu, headerFromOffset2, length));
}
