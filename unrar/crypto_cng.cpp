// The crypto layer on the system's CNG (bcrypt.dll). Each object opens its
// own algorithm provider: they are few (one per key derivation or entry).
#include <windows.h>
#include <bcrypt.h>

#include <new>
#include <vector>

#include "unrar/crypto.h"

namespace unrar {
namespace {

// An NTSTATUS is negative for warnings and errors, so success and informational codes both pass.
bool Ok(NTSTATUS status) { return status >= 0; }

constexpr size_t kMaxCall = 0xFFFFFFFFu;  // a ULONG length

// Owns its handle and closes it on destruction. It must not be copied, as two owners would close
// the same handle.
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Provider() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
  bool Open(LPCWSTR algorithm, ULONG flags = 0) {
    return Ok(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags));
  }
};

// Owns a hash handle under the same no-copy rule. Declare it after its Provider, so that it is
// destroyed first.
struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};

// One digest of data under a provider, keyed for HMAC when key is given.
bool DigestOnce(LPCWSTR algorithm, ULONG flags, const void* key, size_t keySize, const void* data, size_t size,
                uint8_t* out, ULONG outSize) {
  Provider p;
  Hash h;
  // The lengths are checked before they are narrowed to ULONG: 0x100000000 would otherwise turn
  // into 0 and hash nothing. Open comes last, so refused lengths cost no provider.
  if (keySize > kMaxCall || size > kMaxCall || !p.Open(algorithm, flags)) return false;
  // With a null object buffer CNG allocates the hash object itself. The chain stops at the first
  // failing call, and the destructors release what was made by then.
  return Ok(BCryptCreateHash(p.handle, &h.handle, nullptr, 0,
                             static_cast<PUCHAR>(const_cast<void*>(key)), static_cast<ULONG>(keySize), 0)) &&
         Ok(BCryptHashData(h.handle, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0)) &&
         Ok(BCryptFinishHash(h.handle, out, outSize, 0));
}

}  // namespace

// Members are destroyed in reverse order, which destroys the hash before its provider closes. Keep
// provider first.
struct Sha1Context {
  Provider provider;
  Hash hash;
};
// The destructor's body runs before the members are destroyed, so the key goes before its provider
// closes.
struct AesContext {
  Provider provider;
  BCRYPT_KEY_HANDLE key = nullptr;
  uint8_t iv[kAesBlockSize] = {};  // CNG leaves the last block here: the chain goes on
  ~AesContext() {
    if (key) BCryptDestroyKey(key);
  }
};

// The deleters are defined where the contexts are complete types; the header only declares those
// types.
void Sha1ContextDeleter::operator()(Sha1Context* context) const { delete context; }
void AesContextDeleter::operator()(AesContext* context) const { delete context; }

bool HaveCrypto() { return true; }

bool StartSha1(Sha1Hash& hash) {
  std::unique_ptr<Sha1Context, Sha1ContextDeleter> c(new (std::nothrow) Sha1Context);
  // The state is built in a local owner and moved into the caller's hash when complete. On failure
  // the local owner frees it and any earlier context in hash stays.
  if (!c || !c->provider.Open(BCRYPT_SHA1_ALGORITHM) ||
      !Ok(BCryptCreateHash(c->provider.handle, &c->hash.handle, nullptr, 0, nullptr, 0, 0)))
    return false;
  hash.context = std::move(c);
  return true;
}

bool UpdateSha1(Sha1Hash& hash, const void* data, size_t size) {
  if (!hash.context) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // A size past what a ULONG holds is fed in several calls, which gives the same digest as one
    // run. Size 0 makes no call and succeeds.
    const ULONG n = static_cast<ULONG>(size < kMaxCall ? size : kMaxCall);
    if (!Ok(BCryptHashData(hash.context->hash.handle, const_cast<PUCHAR>(p), n, 0))) return false;
    p += n;
    size -= n;
  }
  return true;
}

bool PeekSha1(const Sha1Hash& hash, uint8_t (&digest)[kSha1Size]) {
  if (!hash.context) return false;
  // Finishing a hash object ends it, so a duplicate is finished and the running one can take more
  // data.
  Hash copy;
  return Ok(BCryptDuplicateHash(hash.context->hash.handle, &copy.handle, nullptr, 0, 0)) &&
         Ok(BCryptFinishHash(copy.handle, digest, kSha1Size, 0));
}

bool ComputeSha256(const void* data, size_t size, uint8_t (&digest)[kSha256Size]) {
  return DigestOnce(BCRYPT_SHA256_ALGORITHM, 0, nullptr, 0, data, size, digest, kSha256Size);
}

bool ComputeHmacSha256(const void* key, size_t keySize, const void* data, size_t size,
                       uint8_t (&mac)[kSha256Size]) {
  // The HMAC flag on the provider is what makes CNG use the key as a MAC key.
  return DigestOnce(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG, key, keySize, data, size, mac,
                    kSha256Size);
}

bool DerivePbkdf2HmacSha256(const void* password, size_t passwordSize, const void* salt,
                            size_t saltSize, uint32_t iterations, uint8_t* out, size_t outSize) {
  Provider p;
  // Zero iterations are refused here, as in the OpenSSL backend, and the sizes are checked before
  // the casts below.
  if (passwordSize > kMaxCall || saltSize > kMaxCall || outSize > kMaxCall || iterations == 0 ||
      !p.Open(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG))
    return false;
  return Ok(BCryptDeriveKeyPBKDF2(p.handle, static_cast<PUCHAR>(const_cast<void*>(password)),
                                  static_cast<ULONG>(passwordSize), static_cast<PUCHAR>(const_cast<void*>(salt)),
                                  static_cast<ULONG>(saltSize), iterations, out, static_cast<ULONG>(outSize), 0));
}

namespace {

// A CBC key of CNG for either direction.
std::unique_ptr<AesContext, AesContextDeleter> StartAesCbc(const uint8_t* key, size_t keySize,
                                                           const uint8_t (&iv)[kAesBlockSize]) {
  // AES-192's 24-byte keys are refused too. A null result becomes false in the two Start
  // functions.
  if (keySize != 16 && keySize != 32) return nullptr;
  std::unique_ptr<AesContext, AesContextDeleter> c(new (std::nothrow) AesContext);
  if (!c || !c->provider.Open(BCRYPT_AES_ALGORITHM)) return nullptr;
  static const wchar_t kCbc[] = BCRYPT_CHAIN_MODE_CBC;
  // The mode is set on the provider before the key is generated, because the key takes its
  // chaining mode from there. sizeof counts bytes, including the terminating null, as the property
  // call expects.
  if (!Ok(BCryptSetProperty(c->provider.handle, BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kCbc)), sizeof kCbc, 0)) ||
      !Ok(BCryptGenerateSymmetricKey(c->provider.handle, &c->key, nullptr, 0, const_cast<PUCHAR>(key),
                                     static_cast<ULONG>(keySize), 0)))
    return nullptr;
  // CNG overwrites the IV buffer on every call, so the chain works on its own copy and the
  // caller's array stays unchanged.
  for (size_t i = 0; i < kAesBlockSize; i++) c->iv[i] = iv[i];
  return c;
}

// Both directions in place, in pieces a ULONG can count; the IV chains on.
template <typename Cipher>
bool RunAesCbc(AesContext* c, Cipher cipher, uint8_t* data, size_t size) {
  // No padding is used, so a partial block is refused before any data changes. Size 0 passes and
  // does nothing.
  if (c == nullptr || size % kAesBlockSize != 0) return false;
  // The piece is a multiple of 16, so cuts fall between blocks: 2^30 + 32 bytes run as 2^30 and
  // then 32.
  constexpr size_t kPiece = size_t{1} << 30;
  while (size > 0) {
    const ULONG n = static_cast<ULONG>(size < kPiece ? size : kPiece);
    ULONG written = 0;
    // Input and output are the same buffer. Without padding the output is as long as the input, so
    // a different count is a failure; pieces done before it stay converted.
    if (!Ok(cipher(c->key, data, n, nullptr, c->iv, kAesBlockSize, data, n, &written, 0)) || written != n)
      return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

bool StartAesCbcEncrypt(AesCbcEncryptor& aes, const uint8_t* key, size_t keySize,
                        const uint8_t (&iv)[kAesBlockSize]) {
  // The result is assigned even when it is null, so a failed start also drops an earlier chain.
  aes.context = StartAesCbc(key, keySize, iv);
  return aes.context != nullptr;
}

bool EncryptAesCbc(AesCbcEncryptor& aes, uint8_t* data, size_t size) {
  // BCryptEncrypt and BCryptDecrypt take the same parameters, so the direction is just the
  // function passed.
  return RunAesCbc(aes.context.get(), BCryptEncrypt, data, size);
}

bool FillRandom(uint8_t* data, size_t size) {
  constexpr size_t kPiece = size_t{1} << 30;
  while (size > 0) {
    const ULONG n = static_cast<ULONG>(size < kPiece ? size : kPiece);
    // The system-preferred flag requires the null algorithm handle. On failure, earlier pieces are
    // already filled.
    if (!Ok(BCryptGenRandom(nullptr, data, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool StartAesCbcDecrypt(AesCbcDecryptor& aes, const uint8_t* key, size_t keySize,
                        const uint8_t (&iv)[kAesBlockSize]) {
  aes.context = StartAesCbc(key, keySize, iv);
  return aes.context != nullptr;
}

bool DecryptAesCbc(AesCbcDecryptor& aes, uint8_t* data, size_t size) {
  return RunAesCbc(aes.context.get(), BCryptDecrypt, data, size);
}

}  // namespace unrar
