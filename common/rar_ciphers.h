// The two ciphers of the archive format's entry data: the RAR 1.5 byte
// stream cipher and the RAR 2.0 16-byte block cipher, as steps over plain
// key arrays. Both index the CRC-32 table (common/crc32.h), which each
// product passes in from where it keeps it. The plug-in and the reading
// library both build from this header.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"
#include "common/rar20_cipher_table.h"

namespace rar_cipher {

// The key set-up's work buffer holds this many password bytes; longer
// passwords are cut to it.
inline constexpr size_t kPasswordMax = 255;

inline constexpr uint32_t kInitialBlockKeys[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
inline constexpr uint16_t kStreamStep = 0x1234;

// ---- RAR 1.5 stream cipher: its own inverse

inline void SetStreamKeys(const uint32_t* crcTable, const uint8_t* password, size_t length, uint16_t key[4]) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; i++) crc = (crc >> 8) ^ crcTable[(crc ^ password[i]) & 0xFF];
  key[0] = static_cast<uint16_t>(crc);
  key[1] = static_cast<uint16_t>(crc >> 16);
  key[2] = 0;
  key[3] = 0;
  for (size_t i = 0; i < length; i++) {
    const uint8_t c = password[i];
    key[2] = static_cast<uint16_t>(key[2] ^ c ^ crcTable[c]);
    key[3] = static_cast<uint16_t>(key[3] + c + (crcTable[c] >> 16));
  }
}

inline void ApplyStream(const uint32_t* crcTable, uint16_t key[4], uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    key[0] = static_cast<uint16_t>(key[0] + kStreamStep);
    const uint32_t t = crcTable[(key[0] >> 1) & 0xFF];
    key[1] = static_cast<uint16_t>(key[1] ^ t);
    key[2] = static_cast<uint16_t>(key[2] - (t >> 16));
    key[0] = static_cast<uint16_t>(key[0] ^ key[2]);
    key[3] = std::rotr(static_cast<uint16_t>(std::rotr(key[3], 1) ^ key[1]), 1);
    key[0] = static_cast<uint16_t>(key[0] ^ key[3]);
    data[i] = static_cast<uint8_t>(data[i] ^ (key[0] >> 8));
  }
}

// ---- RAR 2.0 block cipher: 16-byte blocks, 32 rounds

inline void MixBlockKeys(const uint32_t* crcTable, uint32_t key[4], const uint8_t* enciphered) {
  for (size_t j = 0; j < 16; j += 4) {
    key[0] ^= crcTable[enciphered[j]];
    key[1] ^= crcTable[enciphered[j + 1]];
    key[2] ^= crcTable[enciphered[j + 2]];
    key[3] ^= crcTable[enciphered[j + 3]];
  }
}

// Each byte of x replaced by the table entry it indexes.
inline uint32_t Substitute(const uint8_t subst[256], uint32_t x) {
  return uint32_t{subst[x & 0xFF]} | uint32_t{subst[(x >> 8) & 0xFF]} << 8 |
         uint32_t{subst[(x >> 16) & 0xFF]} << 16 | uint32_t{subst[x >> 24]} << 24;
}

// The rounds of both directions: the same step, the round keys in opposite
// order. The keys do not change here; the caller mixes them afterwards.
inline void RunBlockRounds(const uint8_t subst[256], const uint32_t key[4], uint8_t* block, bool forward) {
  uint32_t a = le::Load32(block) ^ key[0];
  uint32_t b = le::Load32(block + 4) ^ key[1];
  uint32_t c = le::Load32(block + 8) ^ key[2];
  uint32_t d = le::Load32(block + 12) ^ key[3];
  for (unsigned n = 0; n < 32; n++) {
    const uint32_t k = key[(forward ? n : 31 - n) & 3];
    const uint32_t ta = a ^ Substitute(subst, (c + std::rotl(d, 11)) ^ k);
    const uint32_t tb = b ^ Substitute(subst, (d ^ std::rotl(c, 17)) + k);
    a = c;
    b = d;
    c = ta;
    d = tb;
  }
  le::Store32(block, c ^ key[0]);
  le::Store32(block + 4, d ^ key[1]);
  le::Store32(block + 8, a ^ key[2]);
  le::Store32(block + 12, b ^ key[3]);
}

inline void EncipherBlock(const uint32_t* crcTable, const uint8_t subst[256], uint32_t key[4], uint8_t* block) {
  RunBlockRounds(subst, key, block, true);
  MixBlockKeys(crcTable, key, block);
}

inline void DecipherBlock(const uint32_t* crcTable, const uint8_t subst[256], uint32_t key[4], uint8_t* block) {
  uint8_t enciphered[16];
  std::memcpy(enciphered, block, sizeof enciphered);
  RunBlockRounds(subst, key, block, false);
  MixBlockKeys(crcTable, key, enciphered);
}

// The keys and the substitution table of a password (at most kPasswordMax
// bytes). The work buffer holds the password and zeros after it: an odd
// last byte pairs with a zero, a partial last block is enciphered with the
// zeros that follow; only the keys' change is kept.
inline void SetBlockKeys(const uint32_t* crcTable, const uint8_t* password, size_t length, uint32_t key[4],
                         uint8_t subst[256]) {
  std::memcpy(key, kInitialBlockKeys, sizeof kInitialBlockKeys);
  uint8_t work[256] = {};
  std::memcpy(work, password, length);
  std::memcpy(subst, rar20::kInitialSubstitution, 256);
  for (uint32_t j = 0; j < 256; j++) {
    for (size_t i = 0; i < length; i += 2) {
      uint32_t n1 = crcTable[(work[i] - j) & 0xFF] & 0xFF;
      const uint32_t n2 = crcTable[(work[i + 1] + j) & 0xFF] & 0xFF;
      for (uint32_t k = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, k++) {
        const uint32_t other = (n1 + static_cast<uint32_t>(i) + k) & 0xFF;
        const uint8_t swap = subst[n1];
        subst[n1] = subst[other];
        subst[other] = swap;
      }
    }
  }
  for (size_t i = 0; i < length; i += 16) EncipherBlock(crcTable, subst, key, work + i);
}

}  // namespace rar_cipher
