// The RAR 5 LZ coder: entries' bytes as RAR 5 data streams, found by a
// hash-chain match finder over a window of the dictionary's size. Input
// comes in pieces of any size; the coder keeps the dictionary's bytes
// behind the parse and as much again ahead, so memory is about five bytes
// per byte of window whatever the entry's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct Rar5StreamSettings {
  // A power of two from 128 KB: no match reaches farther back.
  uint32_t dictionary = 1u << 22;
  // 1 (fastest) .. 5 (smallest).
  int level = 3;
  // The bytes the chain will hold at most, when known: a smaller window
  // then serves.
  uint64_t expectedBytes = UINT64_MAX;
  // Blocks that look like x86 code go through the x86 filter.
  bool filters = true;
};

class Rar5Coder {
 public:
  explicit Rar5Coder(const Rar5StreamSettings& settings);
  ~Rar5Coder();
  Rar5Coder(const Rar5Coder&) = delete;
  Rar5Coder& operator=(const Rar5Coder&) = delete;

  // The next SIZE bytes of the current entry; finished blocks go to OUT.
  void Add(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // Codes what is left of the entry and its last block. The window and the
  // old distances stay: the next entry continues the chain (a solid
  // archive's next file); a new coder starts a new one.
  void EndEntry(std::vector<uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// One entry that starts a chain: SIZE bytes at DATA.
std::vector<uint8_t> CodeRar5Stream(const uint8_t* data, size_t size, const Rar5StreamSettings& settings);
