// The crypto layer on libcrypto (OpenSSL): EVP digests and ciphers, HMAC and
// PBKDF2 as one-shot calls.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <new>

#include "unrar/crypto.h"

namespace unrar {

// EVP_MD_CTX_free accepts null, so an object whose context was never allocated can still be
// destroyed.
struct Sha1Context {
  EVP_MD_CTX* md = nullptr;
  ~Sha1Context() { EVP_MD_CTX_free(md); }
};
// The cipher context holds the key schedule and the running chain value, so no separate IV is kept
// here.
struct AesContext {
  EVP_CIPHER_CTX* cipher = nullptr;
  ~AesContext() { EVP_CIPHER_CTX_free(cipher); }
};

void Sha1ContextDeleter::operator()(Sha1Context* context) const { delete context; }
void AesContextDeleter::operator()(AesContext* context) const { delete context; }

bool HaveCrypto() { return true; }

bool StartSha1(Sha1Hash& hash) {
  std::unique_ptr<Sha1Context, Sha1ContextDeleter> c(new (std::nothrow) Sha1Context);
  // Allocation and set-up stop at the first failure, and the local owner frees what exists. The
  // caller's hash changes only on success.
  if (!c || !(c->md = EVP_MD_CTX_new()) || EVP_DigestInit_ex(c->md, EVP_sha1(), nullptr) != 1) return false;
  hash.context = std::move(c);
  return true;
}

bool UpdateSha1(Sha1Hash& hash, const void* data, size_t size) {
  return hash.context && EVP_DigestUpdate(hash.context->md, data, size) == 1;
}

bool PeekSha1(const Sha1Hash& hash, uint8_t (&digest)[kSha1Size]) {
  if (!hash.context) return false;
  // Finalizing ends a digest context, so the digest is taken from a copy and the original can go
  // on.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  const bool ok = copy && EVP_MD_CTX_copy_ex(copy, hash.context->md) == 1 &&
                  EVP_DigestFinal_ex(copy, digest, nullptr) == 1;
  // Runs on success and failure alike; a null copy is accepted.
  EVP_MD_CTX_free(copy);
  return ok;
}

bool ComputeSha256(const void* data, size_t size, uint8_t (&digest)[kSha256Size]) {
  return EVP_Digest(data, size, digest, nullptr, EVP_sha256(), nullptr) == 1;
}

bool ComputeHmacSha256(const void* key, size_t keySize, const void* data, size_t size,
                       uint8_t (&mac)[kSha256Size]) {
  // HMAC takes the key length as an int but the data length as a size_t, so only the key needs the
  // limit.
  if (keySize > INT_MAX) return false;
  unsigned length = 0;
  return HMAC(EVP_sha256(), key, static_cast<int>(keySize), static_cast<const unsigned char*>(data), size, mac,
              &length) != nullptr &&
         length == kSha256Size;
}

bool DerivePbkdf2HmacSha256(const void* password, size_t passwordSize, const void* salt,
                            size_t saltSize, uint32_t iterations, uint8_t* out, size_t outSize) {
  // PKCS5_PBKDF2_HMAC takes its lengths and the iteration count as int, so larger values are
  // refused before the casts could make them negative.
  if (passwordSize > INT_MAX || saltSize > INT_MAX || iterations == 0 || iterations > INT_MAX ||
      outSize > INT_MAX)
    return false;
  return PKCS5_PBKDF2_HMAC(static_cast<const char*>(password), static_cast<int>(passwordSize),
                           static_cast<const unsigned char*>(salt), static_cast<int>(saltSize),
                           static_cast<int>(iterations), EVP_sha256(), static_cast<int>(outSize), out) == 1;
}

bool StartAesCbcDecrypt(AesCbcDecryptor& aes, const uint8_t* key, size_t keySize,
                        const uint8_t (&iv)[kAesBlockSize]) {
  // The key size picks the cipher: 16 bytes for AES-128, 32 for AES-256, and anything else is
  // refused.
  const EVP_CIPHER* kind = keySize == 16 ? EVP_aes_128_cbc() : keySize == 32 ? EVP_aes_256_cbc() : nullptr;
  if (!kind) return false;
  std::unique_ptr<AesContext, AesContextDeleter> c(new (std::nothrow) AesContext);
  // Padding is switched off after the cipher is set. Left on, decryption would hold back the last
  // block: 32 bytes in would give 16 out, and the length check in DecryptAesCbc would fail.
  if (!c || !(c->cipher = EVP_CIPHER_CTX_new()) ||
      EVP_DecryptInit_ex(c->cipher, kind, nullptr, key, iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(c->cipher, 0) != 1)
    return false;
  aes.context = std::move(c);
  return true;
}

bool DecryptAesCbc(AesCbcDecryptor& aes, uint8_t* data, size_t size) {
  if (!aes.context || size % kAesBlockSize != 0) return false;
  // EVP takes an int length: large runs go in pieces, the chain carries on.
  constexpr size_t kPiece = size_t{1} << 30;
  // Size 0 skips the loop and succeeds, leaving the chain where it was.
  while (size > 0) {
    const size_t n = size < kPiece ? size : kPiece;
    int written = 0;
    // Works in place and makes no final call, so the context stays open and the next call
    // continues the chain.
    if (EVP_DecryptUpdate(aes.context->cipher, data, &written, data, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n)
      return false;
    data += n;
    size -= n;
  }
  return true;
}

bool StartAesCbcEncrypt(AesCbcEncryptor& aes, const uint8_t* key, size_t keySize,
                        const uint8_t (&iv)[kAesBlockSize]) {
  const EVP_CIPHER* kind = keySize == 16 ? EVP_aes_128_cbc() : keySize == 32 ? EVP_aes_256_cbc() : nullptr;
  if (!kind) return false;
  std::unique_ptr<AesContext, AesContextDeleter> c(new (std::nothrow) AesContext);
  if (!c || !(c->cipher = EVP_CIPHER_CTX_new()) ||
      EVP_EncryptInit_ex(c->cipher, kind, nullptr, key, iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(c->cipher, 0) != 1)
    return false;
  // Moved in when fully set up, so a failed start leaves an earlier chain in place.
  aes.context = std::move(c);
  return true;
}

bool EncryptAesCbc(AesCbcEncryptor& aes, uint8_t* data, size_t size) {
  if (!aes.context || size % kAesBlockSize != 0) return false;
  // 2^30 fits an int and is a multiple of 16, so no piece splits a block.
  constexpr size_t kPiece = size_t{1} << 30;
  while (size > 0) {
    const size_t n = size < kPiece ? size : kPiece;
    int written = 0;
    // The last enciphered block stays in the context as the chaining value for the next piece or
    // call.
    if (EVP_EncryptUpdate(aes.context->cipher, data, &written, data, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n)
      return false;
    data += n;
    size -= n;
  }
  return true;
}

bool FillRandom(uint8_t* data, size_t size) {
  constexpr size_t kPiece = size_t{1} << 30;
  while (size > 0) {
    const size_t n = size < kPiece ? size : kPiece;
    // RAND_bytes takes an int count, hence the pieces. When it fails, the buffer may be partly
    // filled and must not be used.
    if (RAND_bytes(data, static_cast<int>(n)) != 1) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace unrar
