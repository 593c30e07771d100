// The keys of one entry's AES-enciphered data (RAR 2.9-4.x and RAR 5),
// from the session's password, and the checks of RAR 5 entries whose
// checksums are tweaked by them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "unrar/aes_keys.h"
#include "unrar/archive.h"

namespace unrar {

struct Session;

struct EntryKeys {
  bool aes = false;          // the entry is enciphered with AES
  uint8_t key[32] = {};
  size_t keySize = 0;        // 16 (RAR 2.9) or 32 (RAR 5)
  uint8_t iv[16] = {};
  bool tweakedChecks = false;
  Keys50 keys50;             // RAR 5: the hash key of tweaked checks
};

// True when the entry's data is enciphered with AES, not a RAR 1.5-2.0
// cipher. The version decides, not the salt: an entry of version 20 or 26
// is deciphered with the RAR 2.0 cipher even when its header has a salt.
inline bool UsesAes(const Volume& volume, const FileHeader& h) {
  return (h.flags & kFileEncrypted) && (volume.rar5 || h.unpVer >= 29);
}
// Derives (or finds) the keys of an AES entry from the session's password.
// ERAR_UNKNOWN_FORMAT in a build without a crypto library, ERAR_BAD_PASSWORD
// when the entry's password check refuses the password.
int PrepareEntryKeys(Session& s, const FileHeader& h, EntryKeys& out);

// The stored checksums as the entry's keys make them.
bool StoredCrcMatches(const EntryKeys& keys, const FileHeader& h, uint32_t crc);
bool StoredBlake2Matches(const EntryKeys& keys, const FileHeader& h, const uint8_t (&digest)[32]);

}  // namespace unrar
