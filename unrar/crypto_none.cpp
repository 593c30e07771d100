// The crypto layer's stand-in for the self-extracting program, which reads
// only our own archives: nothing of RAR 2.9-5 encryption is there.
#include "unrar/crypto.h"

namespace unrar {

struct Sha1Context {};
struct AesContext {};

void Sha1ContextDeleter::operator()(Sha1Context* context) const { delete context; }
void AesContextDeleter::operator()(AesContext* context) const { delete context; }

bool HaveCrypto() { return false; }
bool StartSha1(Sha1Hash&) { return false; }
bool UpdateSha1(Sha1Hash&, const void*, size_t) { return false; }
bool PeekSha1(const Sha1Hash&, uint8_t (&)[kSha1Size]) { return false; }
bool ComputeSha256(const void*, size_t, uint8_t (&)[kSha256Size]) { return false; }
bool ComputeHmacSha256(const void*, size_t, const void*, size_t, uint8_t (&)[kSha256Size]) { return false; }
bool DerivePbkdf2HmacSha256(const void*, size_t, const void*, size_t, uint32_t, uint8_t*, size_t) { return false; }
bool StartAesCbcDecrypt(AesCbcDecryptor&, const uint8_t*, size_t, const uint8_t (&)[kAesBlockSize]) { return false; }
bool DecryptAesCbc(AesCbcDecryptor&, uint8_t*, size_t) { return false; }

}  // namespace unrar
