// The hashes and the block cipher of RAR 2.9-5 encryption, for the reading
// library and the archive writer alike, from the system's
// crypto library: libcrypto on POSIX (crypto_openssl.cpp), CNG on Windows
// (crypto_cng.cpp). The self-extracting program has neither (crypto_none.cpp):
// every call there answers false. Every call answers false when the library
// cannot do it (no memory, no provider); nothing is left half set up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace unrar {

constexpr size_t kSha1Size = 20;
constexpr size_t kSha256Size = 32;
constexpr size_t kAesBlockSize = 16;

struct Sha1Context;  // the backend's running state
struct Sha1ContextDeleter {
  void operator()(Sha1Context* context) const;
};
struct AesContext;
struct AesContextDeleter {
  void operator()(AesContext* context) const;
};

// SHA-1 fed piece by piece, whose digest may be taken along the way.
struct Sha1Hash {
  std::unique_ptr<Sha1Context, Sha1ContextDeleter> context;
};
bool StartSha1(Sha1Hash& hash);
bool UpdateSha1(Sha1Hash& hash, const void* data, size_t size);
// The digest of what was fed so far; the hash goes on from there.
bool PeekSha1(const Sha1Hash& hash, uint8_t (&digest)[kSha1Size]);

bool ComputeSha256(const void* data, size_t size, uint8_t (&digest)[kSha256Size]);
bool ComputeHmacSha256(const void* key, size_t keySize, const void* data, size_t size,
                       uint8_t (&mac)[kSha256Size]);
bool DerivePbkdf2HmacSha256(const void* password, size_t passwordSize, const void* salt,
                            size_t saltSize, uint32_t iterations, uint8_t* out, size_t outSize);

// AES in CBC mode, deciphering: keys of 16 or 32 bytes. Successive calls
// continue one chain.
struct AesCbcDecryptor {
  std::unique_ptr<AesContext, AesContextDeleter> context;
};
bool StartAesCbcDecrypt(AesCbcDecryptor& aes, const uint8_t* key, size_t keySize,
                        const uint8_t (&iv)[kAesBlockSize]);
// Deciphers whole blocks in place; size must be a multiple of 16.
bool DecryptAesCbc(AesCbcDecryptor& aes, uint8_t* data, size_t size);

// AES in CBC mode, enciphering (the archive writer's): the same keys.
struct AesCbcEncryptor {
  std::unique_ptr<AesContext, AesContextDeleter> context;
};
bool StartAesCbcEncrypt(AesCbcEncryptor& aes, const uint8_t* key, size_t keySize,
                        const uint8_t (&iv)[kAesBlockSize]);
// Enciphers whole blocks in place; size must be a multiple of 16.
bool EncryptAesCbc(AesCbcEncryptor& aes, uint8_t* data, size_t size);

// Bytes from the system's random source, for salts and IVs.
bool FillRandom(uint8_t* data, size_t size);

// False in a build without a crypto library.
bool HaveCrypto();

}  // namespace unrar
