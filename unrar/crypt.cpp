/*
 * Turns a password into key state and runs that state over entry data. The byte cipher does its
 * arithmetic here, while the other two hand the CRC-32 table and their own key arrays to the
 * shared rar_cipher functions. SetKey has to come before the first data.
 */
#include "unrar/crypt.h"

#include <algorithm>

#include "common/rar_ciphers.h"
#include "unrar/crc32.h"

namespace unrar {
namespace {

size_t PasswordBytes(const std::string& password) { return std::min(password.size(), kMaxPasswordBytes); }

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

void ByteCipher13::SetKey(const std::string& password) {
  key[0] = key[1] = key[2] = 0;
  for (size_t i = 0; i < PasswordBytes(password); i++) {
    const uint8_t p = static_cast<uint8_t>(password[i]);
    key[0] = static_cast<uint8_t>(key[0] + p);
    key[1] ^= p;
    key[2] = static_cast<uint8_t>(key[2] + p);
    // Rotates left by one bit, so 0x81 becomes 0x03; the cast drops the bit shifted past the byte.
    key[2] = static_cast<uint8_t>(key[2] << 1 | key[2] >> 7);
  }
}

void ByteCipher13::Decipher(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    // key[2] stays fixed while key[1] and key[0] carry over between calls, so data must arrive in
    // order.
    key[1] = static_cast<uint8_t>(key[1] + key[2]);
    key[0] = static_cast<uint8_t>(key[0] + key[1]);
    data[i] = static_cast<uint8_t>(data[i] - key[0]);
  }
}

void StreamCipher::SetKey(const std::string& password) {
  rar_cipher::SetStreamKeys(Crc32Table(), Bytes(password), PasswordBytes(password), key);
}

void StreamCipher::Apply(uint8_t* data, size_t size) { rar_cipher::ApplyStream(Crc32Table(), key, data, size); }

void BlockCipher::SetKey(const std::string& password) {
  rar_cipher::SetBlockKeys(Crc32Table(), Bytes(password), PasswordBytes(password), key, subst);
}

void BlockCipher::DecipherBlock(uint8_t* block) { rar_cipher::DecipherBlock(Crc32Table(), subst, key, block); }

}  // namespace unrar
