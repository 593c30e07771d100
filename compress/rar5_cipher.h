// RAR 5 encryption of the entries a write adds: AES-256 in CBC mode under a
// key PBKDF2-HMAC-SHA256 derives from the UTF-8 password and a random salt,
// a random IV for each entry, the password check value readers test a
// password by, and CRCs tweaked by an HMAC so that they tell nothing of the
// data. One derivation serves the whole write (its salt in every entry).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unrar/aes_keys.h"
#include "unrar/crypto.h"

// The iteration count's base-2 logarithm: 2^15, what readers expect of a
// writer and a few milliseconds a write.
constexpr unsigned kRar5KdfLog2 = 15;
constexpr size_t kRar5IvSize = 16;

struct Rar5Keys {
  unrar::Keys50 keys;
  uint8_t salt[unrar::kSaltSize50] = {};
  unsigned log2Count = kRar5KdfLog2;
  // The 8 check bytes and the first 4 of their SHA-256, as entries carry them.
  uint8_t check[12] = {};
};

// A fresh salt and the keys of password; false when the crypto library
// cannot (no random source, no memory).
bool DeriveRar5Keys(const char* password, Rar5Keys* out);

// The CRC an encrypted entry stores in place of crc; false on a failure of
// the crypto library.
bool TweakRar5Crc(const Rar5Keys& keys, uint32_t crc, uint32_t* tweaked);

// One entry's data enciphered as it comes: whole blocks at once, the rest
// kept for the next piece; Finish pads the last block with zeros.
struct Rar5Encryptor {
  unrar::AesCbcEncryptor aes;
  std::vector<uint8_t> carry;
};
// A random IV into iv and the cipher started on it.
bool StartRar5Encryptor(const Rar5Keys& keys, Rar5Encryptor& e, uint8_t (&iv)[kRar5IvSize]);
// DATA enciphered onto OUT, as far as whole blocks go; false on failure.
bool EncryptRar5(Rar5Encryptor& e, const uint8_t* data, size_t size, std::vector<uint8_t>& out);
bool FinishRar5(Rar5Encryptor& e, std::vector<uint8_t>& out);

// What size bytes of data come to enciphered: whole blocks.
constexpr uint64_t Rar5EncryptedSize(uint64_t size) { return (size + 15) / 16 * 16; }
