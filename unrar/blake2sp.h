// BLAKE2sp, the hash RAR 5 entries may carry instead of a CRC-32: eight
// BLAKE2s leaves take the input's 64-byte blocks in turn, and a root hashes
// their eight digests.
#pragma once
#include <cstddef>
#include <cstdint>

namespace unrar {

class Blake2s {
 public:
  // A node of a BLAKE2sp tree: leaves are depth 0, the root depth 1.
  void InitNode(uint32_t offset, uint8_t depth, bool lastNode);
  void Update(const uint8_t* data, size_t size);
  void Final(uint8_t digest[32]);

 private:
  void Compress(const uint8_t* block, bool last);

  uint32_t h_[8] = {};
  uint64_t counter_ = 0;
  uint8_t buffer_[64] = {};
  size_t buffered_ = 0;
  bool lastNode_ = false;
};

class Blake2sp {
 public:
  Blake2sp();
  void Update(const uint8_t* data, size_t size);
  void Final(uint8_t digest[32]);

 private:
  Blake2s leaf_[8];
  uint64_t total_ = 0;  // bytes so far: which leaf the next one goes to
};

}  // namespace unrar
