/*
 * Sets up a CipherState from a password and enciphers or deciphers data in place, passing the
 * shared CRC table to every rar_cipher routine. The block keys mix with the enciphered bytes, so
 * blocks must go through in their order.
 */
#include "compress/cipher.h"

#include <cstring>

#include "common/rar_ciphers.h"
#include "compress/cipher_tables.h"



namespace {

const uint32_t* const kCrc = cipher_tables::kCrcTable.data();

size_t PasswordLength(const char* password) {
  // The bound is tested before the byte, so a password of kCipherPasswordMax bytes needs no zero
  // after it.
  size_t length = 0;
  while (length < kCipherPasswordMax && password[length] != 0) length++;
  return length;
}

}  // namespace

void DeriveStreamKeys(CipherState& cipher, const char* password) {
  rar_cipher::SetStreamKeys(kCrc, reinterpret_cast<const uint8_t*>(password), PasswordLength(password),
                            cipher.streamKeys);
}

void PrepareCryptKeys(CipherState& cipher, const char* password) {
  DeriveStreamKeys(cipher, password);
  rar_cipher::SetBlockKeys(kCrc, reinterpret_cast<const uint8_t*>(password), PasswordLength(password),
                           cipher.blockKeys, cipher.subst);
}

void MixKeys(CipherState& cipher, const uint8_t* enciphered) { rar_cipher::MixBlockKeys(kCrc, cipher.blockKeys, enciphered); }

void EncipherBlock(CipherState& cipher, uint8_t* block) { rar_cipher::EncipherBlock(kCrc, cipher.subst, cipher.blockKeys, block); }

void DecipherBlock(CipherState& cipher, uint8_t* block) { rar_cipher::DecipherBlock(kCrc, cipher.subst, cipher.blockKeys, block); }

void EncipherStream(CipherState& cipher, uint8_t* data, int32_t count) {
  // Without the test a negative count would become a huge size_t.
  if (count > 0) rar_cipher::ApplyStream(kCrc, cipher.streamKeys, data, static_cast<size_t>(count));
}

void EncipherOutput(CipherState& cipher, int32_t cipherVersion, uint8_t* data, int32_t count) {
  if (cipherVersion >= 20) {
    // A count of 48 takes the blocks at 0, 16 and 32; 40 would take the same three and touch 8
    // bytes past the data.
    for (int32_t offset = 0; offset < count; offset += 16) EncipherBlock(cipher, data + offset);
  } else {
    EncipherStream(cipher, data, count);
  }
}
