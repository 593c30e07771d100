/*
 * Draws a salt, derives the keys from it and the password, then enciphers data that arrives in
 * pieces of any size. Each entry needs StartRar5Encryptor first, EncryptRar5 for its pieces in
 * order, and FinishRar5 once at the end. Between calls, carry holds the bytes still short of a
 * block.
 */
#include "compress/rar5_cipher.h"

#include <cstring>
#include <string>

bool DeriveRar5Keys(const char* password, Rar5Keys* out) {
  // Filled in a local, so a failure at any step leaves *out as it was.
  Rar5Keys k;
  if (!unrar::FillRandom(k.salt, sizeof k.salt) || !unrar::DeriveKeys50(password, k.salt, k.log2Count, k.keys))
    return false;
  std::memcpy(k.check, k.keys.check, sizeof k.keys.check);
  uint8_t digest[unrar::kSha256Size];
  if (!unrar::ComputeSha256(k.keys.check, sizeof k.keys.check, digest)) return false;
  std::memcpy(k.check + sizeof k.keys.check, digest, 4);
  *out = k;
  return true;
}

bool TweakRar5Crc(const Rar5Keys& keys, uint32_t crc, uint32_t* tweaked) {
  return unrar::TweakCrc50(keys.keys, crc, *tweaked);
}

bool StartRar5Encryptor(const Rar5Keys& keys, Rar5Encryptor& e, uint8_t (&iv)[kRar5IvSize]) {
  // Bytes left by an entry that stopped midway must not lead the next one.
  e.carry.clear();
  return unrar::FillRandom(iv, sizeof iv) &&
         unrar::StartAesCbcEncrypt(e.aes, keys.keys.key, sizeof keys.keys.key, iv);
}

bool EncryptRar5(Rar5Encryptor& e, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  e.carry.insert(e.carry.end(), data, data + size);
  // With 5 bytes carried and 30 new, 35 / 16 * 16 = 32 go out and 3 wait.
  const size_t whole = e.carry.size() / unrar::kAesBlockSize * unrar::kAesBlockSize;
  if (whole == 0) return true;
  if (!unrar::EncryptAesCbc(e.aes, e.carry.data(), whole)) return false;
  out.insert(out.end(), e.carry.begin(), e.carry.begin() + static_cast<std::ptrdiff_t>(whole));
  e.carry.erase(e.carry.begin(), e.carry.begin() + static_cast<std::ptrdiff_t>(whole));
  return true;
}

bool FinishRar5(Rar5Encryptor& e, std::vector<uint8_t>& out) {
  // Data that ended on a block boundary gets no padding block.
  if (e.carry.empty()) return true;
  // Zeros, so that no stale memory leaves the process.
  e.carry.resize(static_cast<size_t>(Rar5EncryptedSize(e.carry.size())), 0);
  if (!unrar::EncryptAesCbc(e.aes, e.carry.data(), e.carry.size())) return false;
  out.insert(out.end(), e.carry.begin(), e.carry.end());
  e.carry.clear();
  return true;
}
