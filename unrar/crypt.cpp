/*
 * Hands the shared CRC-32 table and each cipher's own key arrays to the common routines; SetKey
 * must come before Apply or DecipherBlock.
 */
#include "unrar/crypt.h"

#include <algorithm>

#include "common/rar_ciphers.h"
#include "unrar/crc32.h"

namespace unrar {
namespace {

// A 300-byte password counts as 255, a 10-byte one as 10.
size_t PasswordBytes(const std::string& password) { return std::min(password.size(), kMaxPasswordBytes); }

// Borrowed pointer, valid only while the string lives unchanged.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

void StreamCipher::SetKey(const std::string& password) {
  rar_cipher::SetStreamKeys(Crc32Table(), Bytes(password), PasswordBytes(password), key);
}

void StreamCipher::Apply(uint8_t* data, size_t size) { rar_cipher::ApplyStream(Crc32Table(), key, data, size); }

void BlockCipher::SetKey(const std::string& password) {
  rar_cipher::SetBlockKeys(Crc32Table(), Bytes(password), PasswordBytes(password), key, subst);
}

void BlockCipher::DecipherBlock(uint8_t* block) { rar_cipher::DecipherBlock(Crc32Table(), subst, key, block); }

}  // namespace unrar
