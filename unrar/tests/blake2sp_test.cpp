// BLAKE2sp against digests of an independent implementation (Python's
// hashlib, BLAKE2s with tree parameters), whole and fed in pieces that
// straddle the leaves' blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "unrar/blake2sp.h"

namespace {

std::string Hex(const uint8_t* d, size_t n) {
  std::string s;
  // Two hex digits and the terminating NUL that snprintf writes for each byte.
  char b[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

// The piece size must not be zero, or the loop would never advance. Empty data makes no Update
// call, so Final alone gives the digest.
std::string DigestOf(const std::vector<uint8_t>& data, size_t piece) {
  unrar::Blake2sp h;
  // The last piece is cut to what remains: 1000 bytes in pieces of 64 end with one of 40.
  for (size_t i = 0; i < data.size(); i += piece) h.Update(data.data() + i, std::min(piece, data.size() - i));
  uint8_t d[32];
  h.Final(d);
  return Hex(d, sizeof d);
}

TEST(Blake2sp, KnownDigests) {
  std::vector<uint8_t> counting(1000);
  // 251 is prime, so the pattern does not line up with 64-byte blocks, and blocks given to the
  // wrong leaf would change the digest.
  for (size_t i = 0; i < counting.size(); i++) counting[i] = static_cast<uint8_t>(i % 251);
  const std::string abc = "abc";
  struct Case {
    std::vector<uint8_t> data;
    const char* digest;
  };
  const Case cases[] = {
      {{}, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
      {{abc.begin(), abc.end()}, "70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5"},
      {counting, "611f1af6610cdaf674ec2c9178f6376ebe234ef50998a3be3f1fa698fb779274"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    // 4096 exceeds every input, so that round feeds the data in a single call.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{100}, size_t{4096}})
      EXPECT_EQ(DigestOf(c.data, piece), c.digest) << piece;
  }
}

}  // namespace
