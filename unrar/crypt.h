// The two ciphers of RAR 1.5–2.x entry data, set up from the password.
// Neither stores a password check: a wrong password shows as a CRC mismatch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/rar_ciphers.h"

namespace unrar {

// The password's bytes are used as given; the key set-up's work buffer
// holds 255 of them, longer passwords are cut there.
constexpr size_t kMaxPasswordBytes = rar_cipher::kPasswordMax;

// RAR 1.3 byte cipher (entries of RAR 1.3/1.4 archives): three key bytes
// from the password, stepped once per byte.
struct ByteCipher13 {
  uint8_t key[3] = {};
  void SetKey(const std::string& password);
  void Decipher(uint8_t* data, size_t size);
};

// RAR 1.5 stream cipher (unpack version 15). Its own inverse.
struct StreamCipher {
  uint16_t key[4] = {};
  void SetKey(const std::string& password);
  void Apply(uint8_t* data, size_t size);
};

// RAR 2.0 block cipher (unpack versions 20 and 26): 16-byte blocks, 32 rounds.
struct BlockCipher {
  uint32_t key[4] = {};
  uint8_t subst[256] = {};
  void SetKey(const std::string& password);
  void DecipherBlock(uint8_t* block);
  // Deciphers whole blocks; size must be a multiple of 16.
  void Decipher(uint8_t* data, size_t size) {
    for (size_t i = 0; i + 16 <= size; i += 16) DecipherBlock(data + i);
  }
};

}  // namespace unrar
