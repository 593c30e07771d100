/*
 * Derives one entry's AES key and IV from the session password, then compares computed checksums
 * with the stored ones. PrepareEntryKeys must run first, because both comparisons read the tweak
 * flag and RAR 5 keys it leaves in EntryKeys.
 */
#include "unrar/entry_keys.h"

#include <cstring>

#include "unrar/crypto.h"
#include "unrar/session.h"

namespace unrar {

int PrepareEntryKeys(Session& s, const FileHeader& h, EntryKeys& out) {
  // Cleared before anything can return, so an entry without AES keeps no key or tweak flag from
  // the one before.
  out = EntryKeys{};
  if (!UsesAes(s.volume, h)) return ERAR_SUCCESS;
  if (!HaveCrypto()) return ERAR_UNKNOWN_FORMAT;
  out.aes = true;
  const std::string password = OsNarrowToUtf8(s.password);
  if (s.volume.rar5) {
    const EntryCrypt& c = h.crypt;
    if (c.kdfLog2 > kMaxKdfLog2) return ERAR_UNKNOWN_FORMAT;  // a record of another version
    if (!FindKeys50(s.keys, password, c.salt, c.kdfLog2, out.keys50)) return ERAR_NO_MEMORY;
    // Without a stored check, a wrong password passes here.
    if (c.hasCheck && std::memcmp(out.keys50.check, c.check, sizeof out.keys50.check) != 0)
      return ERAR_BAD_PASSWORD;
    std::memcpy(out.key, out.keys50.key, sizeof out.keys50.key);
    out.keySize = sizeof out.keys50.key;
    std::memcpy(out.iv, c.iv, sizeof out.iv);
    out.tweakedChecks = c.tweakedChecks;
    return ERAR_SUCCESS;
  }
  Key29 key;
  if (!FindKey29(s.keys, password, h.crypt.salt, h.hasSalt ? kSaltSize29 : 0, key)) return ERAR_NO_MEMORY;
  std::memcpy(out.key, key.key, sizeof key.key);
  out.keySize = sizeof key.key;
  // Here the IV is derived along with the key; RAR 5 takes it from the header.
  std::memcpy(out.iv, key.iv, sizeof out.iv);
  return ERAR_SUCCESS;
}

bool StoredCrcMatches(const EntryKeys& keys, const FileHeader& h, uint32_t crc) {
  if (!keys.tweakedChecks) return crc == h.crc;
  uint32_t tweaked = 0;
  // A failed tweak counts as a mismatch.
  return TweakCrc50(keys.keys50, crc, tweaked) && tweaked == h.crc;
}

bool StoredBlake2Matches(const EntryKeys& keys, const FileHeader& h, const uint8_t (&digest)[32]) {
  if (!keys.tweakedChecks) return std::memcmp(digest, h.blake2, sizeof h.blake2) == 0;
  uint8_t tweaked[32];
  return TweakBlake2(keys.keys50, digest, tweaked) && std::memcmp(tweaked, h.blake2, sizeof tweaked) == 0;
}

}  // namespace unrar
