// The AES keys of RAR 2.9-4.x and RAR 5 archives, derived from the password
// and a salt, and the checks that RAR 5 derives beside them. The
// derivations are slow by design; a solid or multi-volume archive uses one
// salt for many entries and headers, so the keys are kept per password and
// salt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace unrar {

constexpr size_t kSaltSize29 = 8;
constexpr size_t kSaltSize50 = 16;
#ifdef UNRAR_FUZZING
// Under the fuzzer one derivation must stay within its time limit.
constexpr unsigned kMaxKdfLog2 = 16;
#else
constexpr unsigned kMaxKdfLog2 = 24;  // RAR 5's largest iteration count, 2^24
#endif

struct Key29 {
  uint8_t key[16] = {};
  uint8_t iv[16] = {};
};

struct Keys50 {
  uint8_t key[32] = {};
  uint8_t hashKey[32] = {};  // for the checksums of entries with tweaked checks
  uint8_t check[8] = {};     // the password check value
};

// RAR 2.9-4.x: iterated SHA-1 over the password as UTF-16LE and the salt
// (saltSize 8, or 0 for entries without one). The password is UTF-8.
bool DeriveKey29(const std::string& password, const uint8_t* salt, size_t saltSize, Key29& out);
// RAR 5: PBKDF2-HMAC-SHA256 of the UTF-8 password, 2^log2Count iterations.
bool DeriveKeys50(const std::string& password, const uint8_t (&salt)[kSaltSize50], unsigned log2Count,
                  Keys50& out);

// A RAR 5 checksum as stored for an entry with tweaked checks: the HMAC
// (hash key) of the real CRC-32's 4 little-endian bytes folded into 4, and
// of a BLAKE2sp digest the whole HMAC.
bool TweakCrc50(const Keys50& keys, uint32_t crc, uint32_t& tweaked);
bool TweakBlake2(const Keys50& keys, const uint8_t (&digest)[32], uint8_t (&tweaked)[32]);
// True when the 8 check bytes are sound: their SHA-256 starts with the 4
// stored beside them.
bool PasswordCheckSound(const uint8_t (&check)[12]);

// Keys derived in this session, newest last, a few dozen at most.
struct KeyCache {
  struct Entry29 {
    std::string password;
    uint8_t salt[kSaltSize29] = {};
    size_t saltSize = 0;
    Key29 key;
  };
  struct Entry50 {
    std::string password;
    uint8_t salt[kSaltSize50] = {};
    unsigned log2Count = 0;
    Keys50 keys;
  };
  std::vector<Entry29> keys29;
  std::vector<Entry50> keys50;
};

// The key for password and salt, derived only when not kept yet; false
// when the derivation fails.
bool FindKey29(KeyCache& cache, const std::string& password, const uint8_t* salt, size_t saltSize, Key29& out);
bool FindKeys50(KeyCache& cache, const std::string& password, const uint8_t (&salt)[kSaltSize50],
                unsigned log2Count, Keys50& out);

}  // namespace unrar
