#include "compress/cipher.h"

#include <bit>
#include <cstring>

#include "interface/context.h"
#include "compress/cipher_tables.h"



namespace {

using cipher_tables::kCrcTable;

uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Each byte of x replaced by the table entry it indexes, in place.
uint32_t Substitute(uint32_t x) {
  const uint8_t* s = cipher.subst;
  return static_cast<uint32_t>(s[x & 0xFF]) | static_cast<uint32_t>(s[(x >> 8) & 0xFF]) << 8 |
         static_cast<uint32_t>(s[(x >> 16) & 0xFF]) << 16 |
         static_cast<uint32_t>(s[x >> 24]) << 24;
}

// The rounds of both directions: the same step, rounds in opposite order.
void RunRounds(uint8_t* block, bool forward) {
  const uint32_t* k = cipher.blockKeys;
  uint32_t a = LoadWord(block) ^ k[0];
  uint32_t b = LoadWord(block + 4) ^ k[1];
  uint32_t c = LoadWord(block + 8) ^ k[2];
  uint32_t d = LoadWord(block + 12) ^ k[3];
  for (int n = 0; n < 32; n++) {
    uint32_t key = k[(forward ? n : 31 - n) & 3];
    uint32_t ta = a ^ Substitute((c + std::rotl(d, 11)) ^ key);
    uint32_t tb = b ^ Substitute((d ^ std::rotl(c, 17)) + key);
    a = c;
    b = d;
    c = ta;
    d = tb;
  }
  StoreWord(block, c ^ k[0]);
  StoreWord(block + 4, d ^ k[1]);
  StoreWord(block + 8, a ^ k[2]);
  StoreWord(block + 12, b ^ k[3]);
}

size_t PasswordLength(const char* password) {
  size_t length = 0;
  while (length < kCipherPasswordMax && password[length] != 0) length++;
  return length;
}

}  // namespace

void DeriveStreamKeys(const char* password) {
  size_t length = PasswordLength(password);
  const auto* p = reinterpret_cast<const uint8_t*>(password);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; i++) crc = (crc >> 8) ^ kCrcTable[(crc ^ p[i]) & 0xFF];
  uint16_t* l = cipher.streamKeys;
  l[0] = static_cast<uint16_t>(crc);
  l[1] = static_cast<uint16_t>(crc >> 16);
  l[2] = 0;
  l[3] = 0;
  for (size_t i = 0; i < length; i++) {
    uint8_t c = p[i];
    l[2] = static_cast<uint16_t>(l[2] ^ c ^ kCrcTable[c]);
    l[3] = static_cast<uint16_t>(l[3] + c + (kCrcTable[c] >> 16));
  }
}

void PrepareCryptKeys(const char* password) {
  DeriveStreamKeys(password);
  std::memcpy(cipher.blockKeys, cipher_tables::kInitialBlockKeys, sizeof cipher.blockKeys);

  // The work buffer holds the password, its terminator and zeros after it: an
  // odd last character pairs with the terminator, a partial last block is
  // enciphered with the zeros that follow.
  uint8_t work[256] = {};
  size_t length = PasswordLength(password);
  std::memcpy(work, password, length);

  std::memcpy(cipher.subst, cipher_tables::kInitialSubstitution, sizeof cipher.subst);
  uint8_t* s = cipher.subst;
  for (uint32_t j = 0; j < 256; j++) {
    for (size_t i = 0; i < length; i += 2) {
      uint32_t n1 = kCrcTable[(work[i] - j) & 0xFF] & 0xFF;
      uint32_t n2 = kCrcTable[(work[i + 1] + j) & 0xFF] & 0xFF;
      for (uint32_t k = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, k++) {
        uint32_t other = (n1 + static_cast<uint32_t>(i) + k) & 0xFF;
        uint8_t t = s[n1];
        s[n1] = s[other];
        s[other] = t;
      }
    }
  }
  for (size_t i = 0; i < length; i += 16) EncipherBlock(work + i);
}

void MixKeys(const uint8_t* enciphered) {
  uint32_t* k = cipher.blockKeys;
  for (int j = 0; j < 16; j += 4) {
    k[0] ^= kCrcTable[enciphered[j]];
    k[1] ^= kCrcTable[enciphered[j + 1]];
    k[2] ^= kCrcTable[enciphered[j + 2]];
    k[3] ^= kCrcTable[enciphered[j + 3]];
  }
}

void EncipherBlock(uint8_t* block) {
  RunRounds(block, true);
  MixKeys(block);
}

void DecipherBlock(uint8_t* block) {
  uint8_t enciphered[16];
  std::memcpy(enciphered, block, sizeof enciphered);
  RunRounds(block, false);
  MixKeys(enciphered);
}

void EncipherStream(uint8_t* data, int32_t count) {
  uint16_t* l = cipher.streamKeys;
  for (int32_t i = 0; i < count; i++) {
    l[0] = static_cast<uint16_t>(l[0] + cipher_tables::kStreamStep);
    uint32_t t = kCrcTable[(l[0] >> 1) & 0xFF];
    l[1] = static_cast<uint16_t>(l[1] ^ t);
    l[2] = static_cast<uint16_t>(l[2] - (t >> 16));
    l[0] = static_cast<uint16_t>(l[0] ^ l[2]);
    l[3] = static_cast<uint16_t>(std::rotr(static_cast<uint16_t>(std::rotr(l[3], 1) ^ l[1]), 1));
    l[0] = static_cast<uint16_t>(l[0] ^ l[3]);
    data[i] = static_cast<uint8_t>(data[i] ^ (l[0] >> 8));
  }
}

void EncipherOutput(uint8_t* data, int32_t count) {
  if (context.cipherVersion >= 20) {
    for (int32_t offset = 0; offset < count; offset += 16) EncipherBlock(data + offset);
  } else {
    EncipherStream(data, count);
  }
}
