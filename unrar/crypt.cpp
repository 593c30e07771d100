#include "unrar/crypt.h"

#include <cstring>

#include "common/rar20_cipher_table.h"
#include "unrar/crc32.h"

namespace unrar {
namespace {

inline uint32_t Rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline uint16_t Ror16(uint16_t x, unsigned n) {
  return static_cast<uint16_t>((x >> n) | (x << (16 - n)));
}

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

std::string CutPassword(const std::string& password) {
  return password.size() > kMaxPasswordBytes ? password.substr(0, kMaxPasswordBytes) : password;
}

}  // namespace

void StreamCipher::SetKey(const std::string& passwordIn) {
  const std::string password = CutPassword(passwordIn);
  const uint32_t* table = Crc32Table();
  const uint32_t crc = Crc32Update(0xFFFFFFFFu, password.data(), password.size());
  key[0] = static_cast<uint16_t>(crc);
  key[1] = static_cast<uint16_t>(crc >> 16);
  key[2] = key[3] = 0;
  for (unsigned char c : password) {
    key[2] = static_cast<uint16_t>(key[2] ^ c ^ table[c]);
    key[3] = static_cast<uint16_t>(key[3] + c + (table[c] >> 16));
  }
}

void StreamCipher::Apply(uint8_t* data, size_t size) {
  const uint32_t* table = Crc32Table();
  for (size_t i = 0; i < size; i++) {
    key[0] = static_cast<uint16_t>(key[0] + 0x1234);
    const uint32_t t = table[(key[0] >> 1) & 0xFF];
    key[1] = static_cast<uint16_t>(key[1] ^ t);
    key[2] = static_cast<uint16_t>(key[2] - (t >> 16));
    key[0] = static_cast<uint16_t>(key[0] ^ key[2]);
    key[3] = Ror16(static_cast<uint16_t>(Ror16(key[3], 1) ^ key[1]), 1);
    key[0] = static_cast<uint16_t>(key[0] ^ key[3]);
    data[i] = static_cast<uint8_t>(data[i] ^ (key[0] >> 8));
  }
}

void BlockCipher::SetKey(const std::string& passwordIn) {
  const std::string password = CutPassword(passwordIn);
  const uint32_t* table = Crc32Table();
  key[0] = 0xD3A3B879u;
  key[1] = 0x3F6D12F7u;
  key[2] = 0x7515A235u;
  key[3] = 0xA4E7F123u;
  uint8_t work[256] = {};
  std::memcpy(work, password.data(), password.size());
  const size_t length = password.size();
  std::memcpy(subst, rar20::kInitialSubstitution, sizeof subst);
  for (unsigned j = 0; j < 256; j++) {
    for (size_t i = 0; i < length; i += 2) {
      unsigned n1 = table[(work[i] - j) & 0xFF] & 0xFF;
      const unsigned n2 = table[(work[i + 1] + j) & 0xFF] & 0xFF;
      for (unsigned k = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, k++) {
        const size_t other = (n1 + i + k) & 0xFF;
        const uint8_t swap = subst[n1];
        subst[n1] = subst[other];
        subst[other] = swap;
      }
    }
  }
  // Only the keys' change matters; the enciphered password is dropped.
  for (size_t i = 0; i < length; i += 16) EncipherBlock(work + i);
}

void BlockCipher::MixKeys(const uint8_t* enciphered) {
  const uint32_t* table = Crc32Table();
  for (size_t j = 0; j < 16; j += 4) {
    key[0] ^= table[enciphered[j]];
    key[1] ^= table[enciphered[j + 1]];
    key[2] ^= table[enciphered[j + 2]];
    key[3] ^= table[enciphered[j + 3]];
  }
}

void BlockCipher::EncipherBlock(uint8_t* block) {
  uint32_t a = Load32(block) ^ key[0], b = Load32(block + 4) ^ key[1];
  uint32_t c = Load32(block + 8) ^ key[2], d = Load32(block + 12) ^ key[3];
  for (unsigned round = 0; round < 32; round++) {
    const uint32_t k = key[round & 3];
    const uint32_t ta = a ^ Substitute((c + Rotl32(d, 11)) ^ k);
    const uint32_t tb = b ^ Substitute((d ^ Rotl32(c, 17)) + k);
    a = c;
    b = d;
    c = ta;
    d = tb;
  }
  Store32(block, c ^ key[0]);
  Store32(block + 4, d ^ key[1]);
  Store32(block + 8, a ^ key[2]);
  Store32(block + 12, b ^ key[3]);
  MixKeys(block);
}

void BlockCipher::DecipherBlock(uint8_t* block) {
  uint8_t enciphered[16];
  std::memcpy(enciphered, block, 16);
  // State after the last round, named as the enciphering side leaves it:
  // the block holds C, D, A, B.
  uint32_t c = Load32(block) ^ key[0], d = Load32(block + 4) ^ key[1];
  uint32_t a = Load32(block + 8) ^ key[2], b = Load32(block + 12) ^ key[3];
  for (unsigned round = 32; round-- > 0;) {
    // Undo (a, b, c, d) ← (c, d, ta, tb).
    const uint32_t k = key[round & 3];
    const uint32_t prevC = a, prevD = b;
    const uint32_t prevA = c ^ Substitute((prevC + Rotl32(prevD, 11)) ^ k);
    const uint32_t prevB = d ^ Substitute((prevD ^ Rotl32(prevC, 17)) + k);
    a = prevA;
    b = prevB;
    c = prevC;
    d = prevD;
  }
  Store32(block, a ^ key[0]);
  Store32(block + 4, b ^ key[1]);
  Store32(block + 8, c ^ key[2]);
  Store32(block + 12, d ^ key[3]);
  MixKeys(enciphered);
}

}  // namespace unrar
