/*
 * Checks key set-up and both ciphers against known values, against each other and against an entry
 * enciphered by another writer. Keys are always derived from the password before data passes
 * through, and runs that are compared each derive them afresh so that they start from the same
 * state.
 */
#include "compress/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compress/cipher_tables.h"
#include "compress/tests/rar20_reference_decoder.h"
#include "interface/context.h"
#include "testing/test_support.h"

namespace {

struct StreamKeyCase {
  const char* password;
  uint16_t keys[4];
  uint8_t keyStream[8];  // enciphered zeros
};

// Worked by hand from the key derivation and the stream step.
const StreamKeyCase kStreamCases[] = {
    {"password", {0xb92a, 0xca3d, 0x0dea, 0xd49d}, {0x43, 0xdc, 0x9f, 0xf0, 0x2e, 0x86, 0xdd, 0x88}},
    {"abc", {0xbe3d, 0xcadb, 0x6138, 0xb452}, {0xfd, 0xba, 0x8b, 0x61, 0x97, 0xe7, 0xb7, 0x08}},
    {"aaaaaaaaaaaaaaaaa", {0xb18f, 0xe13e, 0x51af, 0xec76}, {0x1b, 0x1c, 0x83, 0x53, 0x57, 0x4b, 0xfe, 0xbf}},
};

TEST(Cipher, StreamKeysAndKeyStream) {
  // One state serves every password, so the derivation must leave nothing behind from the case
  // before.
  CipherState cipher{};
  for (const auto& c : kStreamCases) {
    DeriveStreamKeys(cipher, c.password);
    for (int i = 0; i < 4; i++) EXPECT_EQ(cipher.streamKeys[i], c.keys[i]) << c.password << " L" << i;
    uint8_t data[8] = {};
    EncipherStream(cipher, data, 8);
    EXPECT_EQ(0, std::memcmp(data, c.keyStream, 8)) << c.password;
  }
}

TEST(Cipher, KeySetUpKeepsPermutationAndDependsOnEveryCharacter) {
  CipherState cipher{};
  PrepareCryptKeys(cipher, "abcdefghijklmnopq");  // 17 characters: two password blocks
  uint32_t keys17[4];
  // Copied out because the next key set-up overwrites the state.
  std::memcpy(keys17, cipher.blockKeys, sizeof keys17);
  // The table has 256 entries, so all 256 values can turn up only if none occurs twice.
  bool seen[256] = {};
  for (uint8_t v : cipher.subst) seen[v] = true;
  for (bool s : seen) EXPECT_TRUE(s);
  PrepareCryptKeys(cipher, "abcdefghijklmnopr");  // differs only in the second block
  EXPECT_NE(0, std::memcmp(keys17, cipher.blockKeys, sizeof keys17));
  // Odd length: the terminator pairs with the last character.
  PrepareCryptKeys(cipher, "abc");
  uint8_t substOdd[256];
  std::memcpy(substOdd, cipher.subst, 256);
  PrepareCryptKeys(cipher, "abcd");
  EXPECT_NE(0, std::memcmp(substOdd, cipher.subst, 256));
}

// Version 20 must give the same bytes as the block cipher and version 15 the same as the stream
// cipher.
TEST(Cipher, OutputUsesCipherOfTheVersion) {
  CipherState cipher{};
  // 32 bytes make exactly two cipher blocks of 16.
  std::vector<uint8_t> a(32, 0x55), b(32, 0x55);
  PrepareCryptKeys(cipher, "pw");
  EncipherOutput(cipher, 20, a.data(), 32);
  PrepareCryptKeys(cipher, "pw");
  EncipherBlock(cipher, b.data());
  EncipherBlock(cipher, b.data() + 16);
  EXPECT_EQ(a, b);
  // 17 is no multiple of 16, which the stream cipher has to handle.
  std::vector<uint8_t> c(17, 0x55), d(17, 0x55);
  PrepareCryptKeys(cipher, "pw");
  EncipherOutput(cipher, 15, c.data(), 17);
  PrepareCryptKeys(cipher, "pw");
  EncipherStream(cipher, d.data(), 17);
  EXPECT_EQ(c, d);
}

// The shared fixture was enciphered by another writer with the password
// "password"; its first entry is "file1\r\n" coded as one block of literals.
TEST(Cipher, DeciphersAnotherWritersEntry) {
  CipherState cipher{};
  std::vector<uint8_t> archive =
      testing_support::ReadFileBytes(testing_support::FixturePath("rar202-comment-psw.rar"));
  // The entry's two blocks end at 0x7C + 32 = 156 bytes; a shorter file would put the copy below
  // past its end.
  ASSERT_GE(archive.size(), 0x7Cu + 32);
  std::vector<uint8_t> data(archive.begin() + 0x7C, archive.begin() + 0x7C + 32);
  PrepareCryptKeys(cipher, "password");
  // The blocks are deciphered in file order with one state, as they were written.
  DecipherBlock(cipher, data.data());
  DecipherBlock(cipher, data.data() + 16);
  std::vector<uint8_t> out;
  // The 7 is the unpacked size, five characters plus the line end; the rest of the 32 bytes is not
  // text.
  ASSERT_TRUE(rar20_reference::DecodeLiteralBlock(data, 7, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "file1\r\n");
}

}  // namespace
