#include "compress/cipher.h"

#include <cstring>

#include "common/rar_ciphers.h"
#include "compress/cipher_tables.h"
#include "interface/context.h"



namespace {

const uint32_t* const kCrc = cipher_tables::kCrcTable.data();

size_t PasswordLength(const char* password) {
  size_t length = 0;
  while (length < kCipherPasswordMax && password[length] != 0) length++;
  return length;
}

}  // namespace

void DeriveStreamKeys(const char* password) {
  rar_cipher::SetStreamKeys(kCrc, reinterpret_cast<const uint8_t*>(password), PasswordLength(password),
                            cipher.streamKeys);
}

void PrepareCryptKeys(const char* password) {
  DeriveStreamKeys(password);
  rar_cipher::SetBlockKeys(kCrc, reinterpret_cast<const uint8_t*>(password), PasswordLength(password),
                           cipher.blockKeys, cipher.subst);
}

void MixKeys(const uint8_t* enciphered) { rar_cipher::MixBlockKeys(kCrc, cipher.blockKeys, enciphered); }

void EncipherBlock(uint8_t* block) { rar_cipher::EncipherBlock(kCrc, cipher.subst, cipher.blockKeys, block); }

void DecipherBlock(uint8_t* block) { rar_cipher::DecipherBlock(kCrc, cipher.subst, cipher.blockKeys, block); }

void EncipherStream(uint8_t* data, int32_t count) {
  if (count > 0) rar_cipher::ApplyStream(kCrc, cipher.streamKeys, data, static_cast<size_t>(count));
}

void EncipherOutput(uint8_t* data, int32_t count) {
  if (context.cipherVersion >= 20) {
    for (int32_t offset = 0; offset < count; offset += 16) EncipherBlock(data + offset);
  } else {
    EncipherStream(data, count);
  }
}
