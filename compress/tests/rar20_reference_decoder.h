// A deliberately small reader for one RAR 2.0 block of literals, written from
// the format description, used to check deciphered data in tests.
#pragma once
#include <cstdint>
#include <vector>

namespace rar20_reference {

// Holds a reference, so the vector must outlive the reader. pos counts bits, not bytes, and
// reading past the end yields zero bits instead of an error.
struct BitReader {
  const std::vector<uint8_t>& data;
  size_t pos = 0;
  uint32_t Get(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; i++, pos++) {
      size_t byte = pos >> 3;
      // The highest bit of a byte comes first: Get(3) on 0xA0 gives 5.
      uint32_t bit = byte < data.size() ? (data[byte] >> (7 - (pos & 7))) & 1u : 0u;
      v = v << 1 | bit;
    }
    return v;
  }
};

// Canonical code from lengths; decodes one symbol, -1 when no code matches.
struct Code {
  std::vector<int> lengths;
  int Decode(BitReader& in) const {
    int count[16] = {};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    int code = 0, first = 0, index = 0;
    std::vector<int> sorted;
    for (int l = 1; l < 16; l++)
      for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s] == l) sorted.push_back(static_cast<int>(s));
    // Lengths {1, 2, 2} with input bits 1, 0: code 1 is not below count[1], so index becomes 1 and
    // first 2; then code 2 gives sorted[1], symbol 1.
    for (int l = 1; l < 16; l++) {
      code = code << 1 | static_cast<int>(in.Get(1));
      if (code - first < count[l]) return sorted[static_cast<size_t>(index + code - first)];
      index += count[l];
      first = (first + count[l]) << 1;
    }
    return -1;
  }
  bool Oversubscribed() const {
    long sum = 0;
    // In units of 2^-15, lengths 1, 1, 1 sum to 49152, above 32768, so no prefix code fits them.
    // Incomplete codes pass, and Decode answers their unused patterns with -1.
    for (int l : lengths) if (l) sum += 1L << (15 - l);
    return sum > (1L << 15);
  }
};

inline bool DecodeLiteralBlock(const std::vector<uint8_t>& data, size_t size, std::vector<uint8_t>& out) {
  BitReader in{data};
  if (in.Get(1) != 0) return false;  // audio block
  in.Get(1);
  Code bitLength;
  for (int i = 0; i < 19; i++) bitLength.lengths.push_back(static_cast<int>(in.Get(4)));
  if (bitLength.Oversubscribed()) return false;
  std::vector<int> lengths;
  while (lengths.size() < 374) {
    int s = bitLength.Decode(in);
    if (s < 0) return false;
    if (s < 16) {
      lengths.push_back(s);
    } else if (s == 16) {
      // A repeat needs an earlier length to copy.
      if (lengths.empty()) return false;
      int n = static_cast<int>(in.Get(2)) + 3;
      int last = lengths.back();
      while (n-- > 0) lengths.push_back(last);
    } else {
      int n = s == 17 ? static_cast<int>(in.Get(3)) + 3 : static_cast<int>(in.Get(7)) + 11;
      while (n-- > 0) lengths.push_back(0);
    }
  }
  Code main;
  main.lengths.assign(lengths.begin(), lengths.begin() + 298);
  if (main.Oversubscribed()) return false;
  while (out.size() < size) {
    int s = main.Decode(in);
    // Only literals are accepted; a higher symbol ends the check as a failure, with the bytes
    // decoded so far left in out.
    if (s < 0 || s > 255) return false;
    out.push_back(static_cast<uint8_t>(s));
  }
  return true;
}

}  // namespace rar20_reference
