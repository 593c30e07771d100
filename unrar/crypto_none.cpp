// The stand-in for the crypto library and the AES ciphers built on it, in
// the self-extracting program, which reads only our own archives: AES
// entries and enciphered headers are not supported there.
#include "unrar/archive.h"
#include "unrar/crypto.h"
#include "unrar/entry_keys.h"
#include "unrar/unrar.h"

namespace unrar {

struct Sha1Context {};
struct AesContext {};

void Sha1ContextDeleter::operator()(Sha1Context* context) const { delete context; }
void AesContextDeleter::operator()(AesContext* context) const { delete context; }

bool HaveCrypto() { return false; }
bool StartAesCbcDecrypt(AesCbcDecryptor&, const uint8_t*, size_t, const uint8_t (&)[kAesBlockSize]) { return false; }
bool DecryptAesCbc(AesCbcDecryptor&, uint8_t*, size_t) { return false; }
bool PasswordCheckSound(const uint8_t (&)[12]) { return false; }

int ReadEncryptedBlock29(Volume&, uint64_t, std::vector<uint8_t>&, uint64_t&) { return ERAR_UNKNOWN_FORMAT; }
int ReadEncryptedBlock50(Volume&, uint64_t, std::vector<uint8_t>&, uint64_t&) { return ERAR_UNKNOWN_FORMAT; }

int PrepareEntryKeys(Session&, const FileHeader&, EntryKeys& out) {
  out = EntryKeys{};
  return ERAR_SUCCESS;  // the caller has refused AES entries already
}
bool StoredCrcMatches(const EntryKeys&, const FileHeader& h, uint32_t crc) { return crc == h.crc; }
bool StoredBlake2Matches(const EntryKeys&, const FileHeader& h, const uint8_t (&digest)[32]) {
  for (size_t i = 0; i < sizeof h.blake2; i++)
    if (digest[i] != h.blake2[i]) return false;
  return true;
}

}  // namespace unrar
