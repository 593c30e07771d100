// The two ciphers of the archive format: the 16-byte block cipher of RAR 2.0
// data and the byte stream cipher of RAR 1.5 data. Only entry data is
// enciphered; the keys are prepared afresh for every entry.
#pragma once
#include <cstdint>

#include "common/rar_ciphers.h"

struct CipherState {
  uint32_t blockKeys[4];   // K0..K3
  uint8_t subst[256];      // S, always a permutation of 0..255
  uint16_t streamKeys[4];  // L0..L3
};

// Longest password the key set-up takes; longer ones are cut to this length.
constexpr int kCipherPasswordMax = static_cast<int>(rar_cipher::kPasswordMax);

void PrepareCryptKeys(CipherState& cipher, const char* password);
void DeriveStreamKeys(CipherState& cipher, const char* password);
void EncipherBlock(CipherState& cipher, uint8_t* block);
void MixKeys(CipherState& cipher, const uint8_t* enciphered);
void EncipherStream(CipherState& cipher, uint8_t* data, int32_t count);
// Block cipher when cipherVersion >= 20 (count a multiple of 16), else stream.
void EncipherOutput(CipherState& cipher, int32_t cipherVersion, uint8_t* data, int32_t count);

// The reading direction, used to check what the writer produces: the rounds
// run backwards and the keys mix over the enciphered bytes as they came in.
void DecipherBlock(CipherState& cipher, uint8_t* block);
