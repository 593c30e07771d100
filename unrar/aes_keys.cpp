#include "unrar/aes_keys.h"

#include <cstring>

#include "common/little_endian.h"
#include "unrar/crypto.h"
#include "unrar/text.h"

namespace unrar {
namespace {

constexpr uint32_t kRounds29 = 0x40000;
constexpr uint32_t kIvStep29 = kRounds29 / 16;  // one IV byte per this many rounds
constexpr size_t kMaxCached = 32;
// RAR 2.9 takes at most this many characters of a password.
constexpr size_t kMaxPasswordChars29 = 127;

// The password as UTF-16LE, characters beyond the BMP as surrogate pairs.
std::vector<uint8_t> Utf16Le(const std::string& utf8) {
  std::vector<uint8_t> out;
  size_t chars = 0;
  auto put = [&](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (const wchar_t c : Utf8ToWide(utf8)) {
    if (chars++ == kMaxPasswordChars29) break;
    const uint32_t u = static_cast<uint32_t>(c);
    if (u >= 0x10000 && u <= 0x10FFFF) {
      put(0xD800 + ((u - 0x10000) >> 10));
      put(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      put(u & 0xFFFF);
    }
  }
  return out;
}

// RAR 2.9 hashed each round's password and salt with a SHA-1 routine that
// worked in the caller's buffer: a whole 64-byte block that one update took
// straight from the buffer was left holding the last 16 words of its
// message schedule (little-endian), and the rounds after it hash that. Only
// passwords of 29 characters and more (password and salt longer than 64
// bytes) ever give an update such a block; every reader derives the same.
void ScheduleTail(uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 | uint32_t{block[4 * t + 2]} << 8 |
           uint32_t{block[4 * t + 3]};
  for (int t = 16; t < 80; t++) {
    const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = x << 1 | x >> 31;
  }
  for (int t = 0; t < 16; t++)
    for (int b = 0; b < 4; b++) block[4 * t + b] = static_cast<uint8_t>(w[64 + t] >> (8 * b));
}

// Appends `count` rounds, from `first`, of the derivation's input: the
// password and salt (as the rounds before left them), then the round number
// in 3 bytes. `hashed` counts the bytes the hash has taken before.
void AppendRounds(std::vector<uint8_t>& buffer, std::vector<uint8_t>& seed, uint32_t first, uint32_t count,
                  uint64_t& hashed) {
  buffer.clear();
  for (uint32_t i = first; i < first + count; i++) {
    buffer.insert(buffer.end(), seed.begin(), seed.end());
    // The old routine took the first 64 - pending bytes into its own block,
    // then whole blocks from the caller's buffer.
    const size_t pending = static_cast<size_t>(hashed % 64);
    if (pending + seed.size() >= 64)
      for (size_t at = 64 - pending; at + 64 <= seed.size(); at += 64) ScheduleTail(seed.data() + at);
    buffer.push_back(static_cast<uint8_t>(i));
    buffer.push_back(static_cast<uint8_t>(i >> 8));
    buffer.push_back(static_cast<uint8_t>(i >> 16));
    hashed += seed.size() + 3;
  }
}

template <size_t N>
void Fold(const uint8_t* in, size_t size, uint8_t (&out)[N]) {
  std::memset(out, 0, N);
  for (size_t i = 0; i < size; i++) out[i % N] ^= in[i];
}

}  // namespace

bool DeriveKey29(const std::string& password, const uint8_t* salt, size_t saltSize, Key29& out) {
  std::vector<uint8_t> seed = Utf16Le(password);
  seed.insert(seed.end(), salt, salt + saltSize);
  // The rounds go to the hash in runs that end where an IV byte is taken:
  // after round 0, then after every kIvStep29 rounds.
  Sha1Hash sha;
  if (!StartSha1(sha)) return false;
  std::vector<uint8_t> buffer;
  uint8_t digest[kSha1Size];
  uint32_t next = 0;
  uint64_t hashed = 0;
  for (uint32_t ivByte = 0; ivByte < 16; ivByte++) {
    const uint32_t last = ivByte * kIvStep29;  // the round after which this byte is taken
    AppendRounds(buffer, seed, next, last + 1 - next, hashed);
    if (!UpdateSha1(sha, buffer.data(), buffer.size()) || !PeekSha1(sha, digest)) return false;
    out.iv[ivByte] = digest[19];
    next = last + 1;
  }
  AppendRounds(buffer, seed, next, kRounds29 - next, hashed);
  if (!UpdateSha1(sha, buffer.data(), buffer.size()) || !PeekSha1(sha, digest)) return false;
  // The key is the digest's first four 32-bit words, each byte-swapped.
  for (size_t word = 0; word < 4; word++)
    for (size_t b = 0; b < 4; b++) out.key[word * 4 + b] = digest[word * 4 + 3 - b];
  return true;
}

bool DeriveKeys50(const std::string& password, const uint8_t (&salt)[kSaltSize50], unsigned log2Count,
                  Keys50& out) {
  if (log2Count > kMaxKdfLog2) return false;
  const uint32_t count = uint32_t{1} << log2Count;
  // The hash key and the check value continue the key's PBKDF2 chain by 16
  // and 32 iterations.
  uint8_t check[32];
  if (!DerivePbkdf2HmacSha256(password.data(), password.size(), salt, sizeof salt, count, out.key, sizeof out.key) ||
      !DerivePbkdf2HmacSha256(password.data(), password.size(), salt, sizeof salt, count + 16, out.hashKey,
                              sizeof out.hashKey) ||
      !DerivePbkdf2HmacSha256(password.data(), password.size(), salt, sizeof salt, count + 32, check, sizeof check))
    return false;
  Fold(check, sizeof check, out.check);
  return true;
}

bool TweakCrc50(const Keys50& keys, uint32_t crc, uint32_t& tweaked) {
  uint8_t bytes[4];
  le::Store32(bytes, crc);
  uint8_t mac[kSha256Size];
  if (!ComputeHmacSha256(keys.hashKey, sizeof keys.hashKey, bytes, sizeof bytes, mac)) return false;
  uint8_t folded[4];
  Fold(mac, sizeof mac, folded);
  tweaked = le::Load32(folded);
  return true;
}

bool TweakBlake2(const Keys50& keys, const uint8_t (&digest)[32], uint8_t (&tweaked)[32]) {
  return ComputeHmacSha256(keys.hashKey, sizeof keys.hashKey, digest, sizeof digest, tweaked);
}

bool PasswordCheckSound(const uint8_t (&check)[12]) {
  uint8_t digest[kSha256Size];
  return ComputeSha256(check, 8, digest) && std::memcmp(digest, check + 8, 4) == 0;
}

bool FindKey29(KeyCache& cache, const std::string& password, const uint8_t* salt, size_t saltSize, Key29& out) {
  if (saltSize > kSaltSize29) return false;
  for (const KeyCache::Entry29& e : cache.keys29) {
    if (e.saltSize == saltSize && e.password == password && std::memcmp(e.salt, salt, saltSize) == 0) {
      out = e.key;
      return true;
    }
  }
  KeyCache::Entry29 e;
  if (!DeriveKey29(password, salt, saltSize, e.key)) return false;
  e.password = password;
  if (saltSize != 0) std::memcpy(e.salt, salt, saltSize);
  e.saltSize = saltSize;
  if (cache.keys29.size() == kMaxCached) cache.keys29.erase(cache.keys29.begin());
  cache.keys29.push_back(e);
  out = e.key;
  return true;
}

bool FindKeys50(KeyCache& cache, const std::string& password, const uint8_t (&salt)[kSaltSize50],
                unsigned log2Count, Keys50& out) {
  for (const KeyCache::Entry50& e : cache.keys50) {
    if (e.log2Count == log2Count && e.password == password && std::memcmp(e.salt, salt, sizeof salt) == 0) {
      out = e.keys;
      return true;
    }
  }
  KeyCache::Entry50 e;
  if (!DeriveKeys50(password, salt, log2Count, e.keys)) return false;
  e.password = password;
  std::memcpy(e.salt, salt, sizeof salt);
  e.log2Count = log2Count;
  if (cache.keys50.size() == kMaxCached) cache.keys50.erase(cache.keys50.begin());
  cache.keys50.push_back(e);
  out = e.keys;
  return true;
}

}  // namespace unrar
