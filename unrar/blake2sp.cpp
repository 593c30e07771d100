/*
 * Computes BLAKE2sp digests over input that arrives in pieces of any size. Blake2sp::Update deals
 * the input out to eight leaf hashers in 64-byte turns, and its Final hashes the leaf digests, in
 * leaf order, with a root node created on the spot. Each node runs InitNode, then Update, then
 * Final. Final changes the node's state, so a hasher yields one digest and takes no more input
 * afterwards.
 */
#include "unrar/blake2sp.h"

#include <cstring>

#include "common/little_endian.h"

namespace unrar {
namespace {

constexpr uint32_t kIv[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                             0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

constexpr unsigned kLeaves = 8;
constexpr size_t kBlock = 64;

// n must stay within 1 to 31, since a shift by 32 is undefined; the rounds use 16, 12, 8 and 7.
uint32_t Rotr(uint32_t x, unsigned n) { return x >> n | x << (32 - n); }


}  // namespace

void Blake2s::InitNode(uint32_t offset, uint8_t depth, bool lastNode) {
  // Parameters: 32-byte digest, no key, fanout 8, depth 2, leaf length 0,
  // the node's offset and depth, 32-byte inner digests.
  uint32_t p[8] = {};
  // Packs to 0x02080020.
  p[0] = 32 | 0u << 8 | kLeaves << 16 | 2u << 24;
  p[2] = offset;
  p[3] = uint32_t{depth} << 16 | 32u << 24;
  for (int i = 0; i < 8; i++) h_[i] = kIv[i] ^ p[i];
  counter_ = 0;
  buffered_ = 0;
  lastNode_ = lastNode;
}

void Blake2s::Compress(const uint8_t* block, bool last) {
  uint32_t m[16], v[16];
  for (int i = 0; i < 16; i++) m[i] = le::Load32(block + 4 * i);
  for (int i = 0; i < 8; i++) {
    v[i] = h_[i];
    v[i + 8] = kIv[i];
  }
  // The counter must already include this block's bytes, so callers raise it before compressing.
  v[12] ^= static_cast<uint32_t>(counter_);
  v[13] ^= static_cast<uint32_t>(counter_ >> 32);
  if (last) {
    v[14] = ~v[14];
    // Set for leaf 7 and for the root, the last nodes of their levels.
    if (lastNode_) v[15] = ~v[15];
  }
  auto g = [&](int a, int b, int c, int d, uint32_t x, uint32_t y) {
    v[a] += v[b] + x;
    v[d] = Rotr(v[d] ^ v[a], 16);
    v[c] += v[d];
    v[b] = Rotr(v[b] ^ v[c], 12);
    v[a] += v[b] + y;
    v[d] = Rotr(v[d] ^ v[a], 8);
    v[c] += v[d];
    v[b] = Rotr(v[b] ^ v[c], 7);
  };
  for (const auto& s : kSigma) {
    g(0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; i++) h_[i] ^= v[i] ^ v[i + 8];
}

void Blake2s::Update(const uint8_t* data, size_t size) {
  // The last block is kept back: it is compressed as the last one.
  while (size > 0) {
    // A full buffer is compressed only once more input follows: after exactly 64 bytes it stays
    // pending, and byte 65 pushes it out.
    if (buffered_ == kBlock) {
      counter_ += kBlock;
      Compress(buffer_, false);
      buffered_ = 0;
    }
    const size_t n = size < kBlock - buffered_ ? size : kBlock - buffered_;
    std::memcpy(buffer_ + buffered_, data, n);
    buffered_ += n;
    data += n;
    size -= n;
  }
}

void Blake2s::Final(uint8_t digest[32]) {
  counter_ += buffered_;
  // The padding is not counted. Empty input compresses one zero block with counter 0.
  std::memset(buffer_ + buffered_, 0, kBlock - buffered_);
  Compress(buffer_, true);
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 4; j++) digest[4 * i + j] = static_cast<uint8_t>(h_[i] >> (8 * j));
}

Blake2sp::Blake2sp() {
  for (unsigned i = 0; i < kLeaves; i++) leaf_[i].InitNode(i, 0, i == kLeaves - 1);
}

void Blake2sp::Update(const uint8_t* data, size_t size) {
  while (size > 0) {
    // With total_ at 100, into is 36, so at most 28 bytes go to leaf 1 before leaf 2 takes over.
    // Splitting the input differently therefore gives the same digest.
    const size_t into = static_cast<size_t>(total_ % kBlock);
    const size_t n = size < kBlock - into ? size : kBlock - into;
    leaf_[(total_ / kBlock) % kLeaves].Update(data, n);
    total_ += n;
    data += n;
    size -= n;
  }
}

void Blake2sp::Final(uint8_t digest[32]) {
  Blake2s root;
  root.InitNode(0, 1, true);
  for (Blake2s& leaf : leaf_) {
    uint8_t d[32];
    leaf.Final(d);
    root.Update(d, sizeof d);
  }
  root.Final(digest);
}

}  // namespace unrar
