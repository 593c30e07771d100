// The crypto layer against the published test vectors of each algorithm,
// on whichever library the build uses.
#include "unrar/crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits at a time, so "da39" gives the bytes 0xda and 0x39. The bound i + 1 < size
// drops an odd last digit, and an empty string gives no bytes.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// N is deduced from the array, so the whole digest is copied and a plain pointer does not compile.
// As a vector, EXPECT_EQ compares the bytes; two arrays would be compared by address.
template <size_t N>
Bytes Of(const uint8_t (&a)[N]) {
  return Bytes(a, a + N);
}

TEST(UnrarCrypto, Sha1DigestAlongTheWayAndAtTheEnd) {
  unrar::Sha1Hash h;
  ASSERT_TRUE(unrar::StartSha1(h));
  uint8_t d[unrar::kSha1Size];
  ASSERT_TRUE(unrar::PeekSha1(h, d));
  EXPECT_EQ(Of(d), FromHex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));  // nothing fed
  ASSERT_TRUE(unrar::UpdateSha1(h, "a", 1));
  ASSERT_TRUE(unrar::UpdateSha1(h, "bc", 2));
  ASSERT_TRUE(unrar::PeekSha1(h, d));
  EXPECT_EQ(Of(d), FromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // The peek left the running state as it was.
  const char* rest = "dbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // With the "abc" already fed this makes a message of 56 bytes. Its padding needs 9 more, which
  // no longer fit in the 64-byte block, so the digest also covers padding that spills into a
  // second block.
  ASSERT_TRUE(unrar::UpdateSha1(h, rest, std::strlen(rest)));
  ASSERT_TRUE(unrar::PeekSha1(h, d));
  EXPECT_EQ(Of(d), FromHex("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
}

TEST(UnrarCrypto, Sha256AndHmacSha256) {
  uint8_t d[unrar::kSha256Size];
  ASSERT_TRUE(unrar::ComputeSha256("abc", 3, d));
  EXPECT_EQ(Of(d), FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  const std::string data = "what do ya want for nothing?";
  ASSERT_TRUE(unrar::ComputeHmacSha256("Jefe", 4, data.data(), data.size(), d));
  EXPECT_EQ(Of(d), FromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
  // A key longer than the hash's block is hashed first.
  const Bytes longKey(131, 0xaa);
  const std::string text = "Test Using Larger Than Block-Size Key - Hash Key First";
  ASSERT_TRUE(unrar::ComputeHmacSha256(longKey.data(), longKey.size(), text.data(), text.size(), d));
  EXPECT_EQ(Of(d), FromHex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
}

TEST(UnrarCrypto, Pbkdf2HmacSha256) {
  struct Case {
    const char* password;
    const char* salt;
    uint32_t iterations;
    const char* expected;
  };
  const Case cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
  };
  for (const Case& c : cases) {
    // The expected text sets how much is derived: 128 digits ask for 64 bytes, two SHA-256 outputs
    // joined, and 64 digits for 32 bytes, just one.
    Bytes out(std::strlen(c.expected) / 2);
    ASSERT_TRUE(unrar::DerivePbkdf2HmacSha256(c.password, std::strlen(c.password), c.salt, std::strlen(c.salt),
                                              c.iterations, out.data(), out.size()));
    EXPECT_EQ(out, FromHex(c.expected)) << c.password << " " << c.iterations;
  }
  uint8_t out[32];
  // The other arguments are valid, so the refusal can only come from the count of zero iterations.
  EXPECT_FALSE(unrar::DerivePbkdf2HmacSha256("p", 1, "s", 1, 0, out, sizeof out));
}

TEST(UnrarCrypto, AesCbcDecryptsInPiecesOfOneChain) {
  struct Case {
    const char* key;
    const char* cipherText;
  };
  const char* iv = "000102030405060708090a0b0c0d0e0f";
  const char* plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
  // Keys of 16 and 32 bytes, both with the same IV and two blocks of plain text.
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const Case& c : cases) {
    const Bytes key = FromHex(c.key);
    uint8_t ivBytes[unrar::kAesBlockSize];
    std::memcpy(ivBytes, FromHex(iv).data(), sizeof ivBytes);
    unrar::AesCbcDecryptor aes;
    ASSERT_TRUE(unrar::StartAesCbcDecrypt(aes, key.data(), key.size(), ivBytes));
    Bytes data = FromHex(c.cipherText);
    ASSERT_TRUE(unrar::DecryptAesCbc(aes, data.data(), 16));
    // The first call has overwritten its cipher text with plain text, yet this block is chained to
    // that cipher text. The decryptor must therefore have kept the last cipher block itself;
    // restarting from the IV would garble the second half.
    ASSERT_TRUE(unrar::DecryptAesCbc(aes, data.data() + 16, 16));
    EXPECT_EQ(data, FromHex(plain)) << key.size();
    EXPECT_FALSE(unrar::DecryptAesCbc(aes, data.data(), 15));  // whole blocks only
  }
  uint8_t zeros[unrar::kAesBlockSize] = {};
  unrar::AesCbcDecryptor aes;
  // AES also defines 24-byte keys, but this interface must refuse them.
  EXPECT_FALSE(unrar::StartAesCbcDecrypt(aes, zeros, 24, zeros));
  // The length is one whole block, so only the missing key can cause the refusal.
  EXPECT_FALSE(unrar::DecryptAesCbc(aes, zeros, sizeof zeros));  // never started
}

}  // namespace
