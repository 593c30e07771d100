// Enciphered headers of RAR 2.9-4.x and RAR 5 archives: each block is
// enciphered on its own, padded to whole AES blocks, behind its own salt
// (RAR 2.9) or IV (RAR 5).
#include <cstring>

#include "common/little_endian.h"
#include "unrar/archive.h"
#include "unrar/crc32.h"
#include "unrar/crypto.h"
#include "unrar/unrar.h"

namespace unrar {
namespace {

bool ReadAt(OsFile& file, uint64_t pos, void* buffer, size_t size) {
  return OsSeek(file, pos) && OsRead(file, buffer, size) == static_cast<ptrdiff_t>(size);
}

int PasswordOf(Volume& volume, std::string& password) {
  if (!HaveCrypto()) return ERAR_UNKNOWN_FORMAT;
  if (!volume.password.get || !volume.password.cache || !volume.password.get(volume.password.opaque, password))
    return ERAR_MISSING_PASSWORD;
  return ERAR_SUCCESS;
}

// A block that makes no sense under the password: at the volume's first
// header the password is wrong (neither format lets a damaged header be
// told from a wrong password there); later it is damage.
int Nonsense(const Volume& volume, uint64_t pos) {
  return pos == volume.firstHeaderPos ? ERAR_BAD_PASSWORD : ERAR_BAD_DATA;
}

constexpr uint64_t RoundUp16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }

// Deciphers the block whose first 16 bytes are already in `block` (and
// deciphered by aes): the rest of its padded size follows at pos.
int ReadRestOfBlock(Volume& volume, AesCbcDecryptor& aes, uint64_t pos, uint64_t padded,
                    std::vector<uint8_t>& block) {
  const size_t have = block.size();
  block.resize(static_cast<size_t>(padded));
  if (padded > have && (!ReadAt(volume.file, pos, block.data() + have, static_cast<size_t>(padded) - have) ||
                        !DecryptAesCbc(aes, block.data() + have, static_cast<size_t>(padded) - have)))
    return ERAR_EREAD;
  return ERAR_SUCCESS;
}

}  // namespace

int ReadEncryptedBlock29(Volume& volume, uint64_t pos, std::vector<uint8_t>& block, uint64_t& diskSize) {
  std::string password;
  if (const int rc = PasswordOf(volume, password); rc != ERAR_SUCCESS) return rc;
  if (volume.fileSize - pos < kSaltSize29 + kAesBlockSize) return Nonsense(volume, pos);
  uint8_t salt[kSaltSize29];
  block.assign(kAesBlockSize, 0);
  if (!ReadAt(volume.file, pos, salt, sizeof salt) || !ReadAt(volume.file, pos + sizeof salt, block.data(), kAesBlockSize))
    return ERAR_EREAD;
  Key29 key;
  AesCbcDecryptor aes;
  if (!FindKey29(*volume.password.cache, password, salt, sizeof salt, key) ||
      !StartAesCbcDecrypt(aes, key.key, sizeof key.key, key.iv) || !DecryptAesCbc(aes, block.data(), kAesBlockSize))
    return ERAR_NO_MEMORY;
  const size_t headSize = le::Load16(block.data() + 5);
  const uint64_t padded = RoundUp16(headSize);
  if (headSize < 7 || padded > volume.fileSize - pos - kSaltSize29) return Nonsense(volume, pos);
  if (const int rc = ReadRestOfBlock(volume, aes, pos + kSaltSize29 + kAesBlockSize, padded, block);
      rc != ERAR_SUCCESS)
    return rc;
  block.resize(headSize);
  if (HeaderCrc16(block.data() + 2, headSize - 2) != le::Load16(block.data()) && pos == volume.firstHeaderPos)
    return ERAR_BAD_PASSWORD;
  diskSize = kSaltSize29 + padded;
  return ERAR_SUCCESS;
}

int ReadEncryptedBlock50(Volume& volume, uint64_t pos, std::vector<uint8_t>& block, uint64_t& diskSize) {
  std::string password;
  if (const int rc = PasswordOf(volume, password); rc != ERAR_SUCCESS) return rc;
  const EntryCrypt& c = volume.headerCrypt;
  Keys50 keys;
  if (!FindKeys50(*volume.password.cache, password, c.salt, c.kdfLog2, keys)) return ERAR_NO_MEMORY;
  if (c.hasCheck && std::memcmp(keys.check, c.check, sizeof keys.check) != 0) return ERAR_BAD_PASSWORD;
  if (volume.fileSize - pos < 2 * kAesBlockSize) return Nonsense(volume, pos);
  uint8_t iv[kAesBlockSize];
  block.assign(kAesBlockSize, 0);
  AesCbcDecryptor aes;
  if (!ReadAt(volume.file, pos, iv, sizeof iv) || !ReadAt(volume.file, pos + sizeof iv, block.data(), kAesBlockSize))
    return ERAR_EREAD;
  if (!StartAesCbcDecrypt(aes, keys.key, sizeof keys.key, iv) || !DecryptAesCbc(aes, block.data(), kAesBlockSize))
    return ERAR_NO_MEMORY;
  // CRC-32, then the header's size as a variable-length number of at most
  // 3 bytes (headers are at most 2 MB).
  uint64_t headerSize = 0;
  size_t fieldSize = 0;
  for (unsigned shift = 0; fieldSize < 3; shift += 7) {
    const uint8_t b = block[4 + fieldSize++];
    headerSize |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) break;
    if (fieldSize == 3) return Nonsense(volume, pos);
  }
  const uint64_t total = 4 + fieldSize + headerSize;
  const uint64_t padded = RoundUp16(total);
  if (headerSize < 2 || headerSize > 0x200000 || padded > volume.fileSize - pos - kAesBlockSize)
    return Nonsense(volume, pos);
  if (const int rc = ReadRestOfBlock(volume, aes, pos + 2 * kAesBlockSize, padded, block); rc != ERAR_SUCCESS)
    return rc;
  block.resize(static_cast<size_t>(total));
  const uint32_t stored = le::Load32(block.data());
  if (~Crc32Update(0xFFFFFFFFu, block.data() + 4, block.size() - 4) != stored && pos == volume.firstHeaderPos)
    return ERAR_BAD_PASSWORD;
  diskSize = kAesBlockSize + padded;
  return ERAR_SUCCESS;
}

}  // namespace unrar
