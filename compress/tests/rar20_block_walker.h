// Walks RAR 2.0 compressed data the way a decoder reads it, without producing
// the bytes: records the kind of every block and every match, so that tests
// can see what the encoder chose. Written from the format description.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rar20_walk {

// Reads bits from the top of each byte down. It keeps a reference, so the vector must outlive the
// reader.
class Bits {
 public:
  explicit Bits(const std::vector<uint8_t>& data) : data_(data) {}
  uint32_t Get(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; i++, pos_++) {
      const size_t byte = pos_ >> 3;
      // Past the end every bit reads as 0 and the position still advances, so Get itself cannot
      // fail; callers ask Overrun afterwards.
      const uint32_t bit = byte < data_.size() ? (data_[byte] >> (7 - (pos_ & 7))) & 1u : 0u;
      v = v << 1 | bit;
    }
    return v;
  }
  // Using the last bit exactly is no overrun: 10 bytes allow position 80, but not 81.
  bool Overrun() const { return pos_ > data_.size() * 8; }
  size_t Position() const { return pos_; }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

// A canonical code from its lengths; Decode gives -1 where no code matches.
class Code {
 public:
  // Lengths must be 0 to 15, as they index count_; 0 means the symbol has no code. An incomplete
  // code is accepted, an oversubscribed one is not.
  bool Build(const uint8_t* lengths, int n) {
    std::memset(count_, 0, sizeof count_);
    for (int s = 0; s < n; s++) count_[lengths[s]]++;
    count_[0] = 0;
    long room = 1;
    for (int l = 1; l < 16; l++) {
      // Codes still free at this length. Lengths 1, 2, 2 leave 1, then 0; three codes of length 1
      // give 2 - 3 = -1 and fail.
      room = room * 2 - count_[l];
      if (room < 0) return false;
    }
    sorted_.clear();
    longest_ = 0;
    for (int l = 1; l < 16; l++)
      if (count_[l] != 0) longest_ = l;
    // Canonical order, by length and then by symbol, which lets Decode turn a code's rank into its
    // symbol.
    for (int l = 1; l < 16; l++)
      for (int s = 0; s < n; s++)
        if (lengths[s] == l) sorted_.push_back(s);
    return true;
  }
  int Decode(Bits& in) const {
    int code = 0, first = 0, index = 0;
    for (int l = 1; l < 16; l++) {
      code = code << 1 | static_cast<int>(in.Get(1));
      // With lengths 2, 1, 2 for symbols 0 to 2, sorted_ is 1, 0, 2. Bits 11 miss at length 1,
      // then first is 2 and index 1, so 3 - 2 + 1 picks entry 2, symbol 2.
      if (code - first < count_[l]) return sorted_[static_cast<size_t>(index + code - first)];
      index += count_[l];
      first = (first + count_[l]) << 1;
    }
    return -1;
  }
  int Longest() const { return longest_; }

 private:
  int count_[16] = {};
  int longest_ = 0;
  std::vector<int> sorted_;
};

struct Match {
  uint32_t length;
  uint32_t distance;
};

// Tables, old distances and the audio channel carry over between calls, so the entries of a solid
// chain must be walked in order with one Walker. kinds and matches pile up over all calls;
// lookUpEnd starts anew each time.
class Walker {
 public:
  // Walks one entry of size bytes; chainStart is false for a further entry
  // of a solid chain. False when the data breaks the format anywhere.
  bool Walk(const std::vector<uint8_t>& packed, uint64_t size, bool chainStart) {
    Bits in(packed);
    lookUpEnd = 0;
    if (chainStart) {
      std::memset(oldLengths_, 0, sizeof oldLengths_);
      std::memset(oldDist_, 0, sizeof oldDist_);
      distPtr_ = lastDist_ = lastLength_ = 0;
      channel_ = 0;
      if (!ReadTables(in)) return false;
    }
    uint64_t produced = 0;
    while (produced < size) {
      // Zero bits past the end can still decode as symbols, so cut-off data has to be caught here.
      if (in.Overrun()) return false;
      if (audio_) {
        const int s = LookUp(audioCode_[channel_], in);
        if (s < 0) return false;
        if (s == 256) {
          if (!ReadTables(in)) return false;
          continue;
        }
        produced++;
        // Audio channels are interleaved byte by byte, each with its own code.
        channel_ = (channel_ + 1) % channels_;
        continue;
      }
      const int s = LookUp(main_, in);
      uint32_t length = 0;
      uint32_t distance = 0;
      if (s < 0) return false;
      if (s < 256) {
        produced++;
        continue;
      }
      if (s == 269) {
        if (!ReadTables(in)) return false;
        continue;
      }
      // Repeats the last match whole. The distance enters the ring again, but without Remember,
      // since the last pair stays the same.
      if (s == 256) {
        length = lastLength_;
        distance = lastDist_;
        oldDist_[distPtr_++ & 3] = distance;
      } else if (s < 261) {
        // 257 is the newest distance, 260 the oldest. The unsigned subtraction may wrap: distPtr_
        // 1 and symbol 259 give slot 2.
        distance = oldDist_[(distPtr_ - static_cast<uint32_t>(s - 256)) & 3];
        const int k = LookUp(rep_, in);
        if (k < 0 || k >= 28) return false;
        length = kLengthBase[k] + in.Get(kLengthBits[k]) + 2;
        // Each limit reached adds one: distance 9000 passes two of them, so the length grows by 2.
        length += (distance >= 257) + (distance >= 8192) + (distance >= 262144);
        Remember(length, distance);
      } else if (s < 269) {
        const int k = s - 261;
        distance = kShortBase[k] + in.Get(kShortBits[k]) + 1;
        length = 2;
        Remember(length, distance);
      } else {
        const int k = s - 270;
        length = kLengthBase[k] + in.Get(kLengthBits[k]) + 3;
        const int j = LookUp(dist_, in);
        if (j < 0 || j >= 48) return false;
        distance = DistBase(j) + in.Get(DistBits(j)) + 1;
        length += (distance >= 8192) + (distance >= 262144);
        Remember(length, distance);
      }
      // A repeat before enough matches were seen finds a ring slot or last pair that is still
      // zero.
      if (distance == 0 || length == 0) return false;
      matches.push_back(Match{length, distance});
      produced += length;
    }
    // A match running beyond size leaves produced too large and fails the entry.
    return produced == size && !in.Overrun();
  }

  std::vector<char> kinds;  // 'L' for an LZ block, or the channel count '1'..'4' of an audio block
  std::vector<Match> matches;
  // How far the symbol look-ups of the last entry walked would fetch, each as
  // many bits as the longest code of its table: the bit after the furthest.
  size_t lookUpEnd = 0;

 private:
  int LookUp(const Code& code, Bits& in) {
    // Taken before decoding, from where the symbol starts: at bit 20 with a longest code of 9 this
    // gives 29, even if the symbol takes 3 bits.
    lookUpEnd = std::max(lookUpEnd, in.Position() + static_cast<size_t>(code.Longest()));
    return code.Decode(in);
  }

  static constexpr uint32_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                               24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
  static constexpr int kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  static constexpr uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  static constexpr int kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

  // Slots 0..3 are single distances, then two per power of two up to 16
  // extra bits, then slots of 65536.
  static int DistBits(int j) { return j < 4 ? 0 : j < 34 ? (j - 2) / 2 : 16; }
  // Slot 5 starts at 4 + 2 = 6 and has one extra bit, so with the caller's + 1 it covers distances
  // 7 and 8.
  static uint32_t DistBase(int j) {
    uint32_t base = 0;
    for (int k = 0; k < j; k++) base += 1u << DistBits(k);
    return base;
  }

  void Remember(uint32_t length, uint32_t distance) {
    oldDist_[distPtr_++ & 3] = distance;
    lastDist_ = distance;
    lastLength_ = length;
  }

  bool ReadTables(Bits& in) {
    audio_ = in.Get(1) != 0;
    // Without the keep bit the new lengths are coded against zeros, otherwise against the previous
    // table.
    if (in.Get(1) == 0) std::memset(oldLengths_, 0, sizeof oldLengths_);
    int n = 298 + 48 + 28;
    if (audio_) {
      channels_ = static_cast<int>(in.Get(2)) + 1;
      // The channel may be left from a block with more channels and would index past those now in
      // use.
      if (channel_ >= channels_) channel_ = 0;
      n = 257 * channels_;
    }
    uint8_t bitLengths[19];
    for (uint8_t& b : bitLengths) b = static_cast<uint8_t>(in.Get(4));
    Code bitLengthCode;
    if (!bitLengthCode.Build(bitLengths, 19)) return false;
    uint8_t lengths[4 * 257];
    for (int i = 0; i < n;) {
      const int s = bitLengthCode.Decode(in);
      if (s < 0) return false;
      if (s < 16) {
        // Differences wrap modulo 16: old length 14 and symbol 5 give 3.
        lengths[i] = static_cast<uint8_t>((s + oldLengths_[i]) & 15);
        i++;
      } else if (s == 16) {
        if (i == 0) return false;
        // Runs are clipped at n, so a long one cannot write past the table.
        for (uint32_t r = in.Get(2) + 3; r > 0 && i < n; r--, i++) lengths[i] = lengths[i - 1];
      } else {
        for (uint32_t r = s == 17 ? in.Get(3) + 3 : in.Get(7) + 11; r > 0 && i < n; r--, i++) lengths[i] = 0;
      }
    }
    if (audio_) {
      for (int c = 0; c < channels_; c++)
        if (!audioCode_[c].Build(lengths + 257 * c, 257)) return false;
    } else if (!main_.Build(lengths, 298) || !dist_.Build(lengths + 298, 48) || !rep_.Build(lengths + 346, 28)) {
      return false;
    }
    // Only n lengths are replaced; those beyond a shorter table stay for a later, larger one to
    // build on.
    std::memcpy(oldLengths_, lengths, static_cast<size_t>(n));
    kinds.push_back(audio_ ? static_cast<char>('0' + channels_) : 'L');
    return !in.Overrun();
  }

  Code main_, dist_, rep_, audioCode_[4];
  uint8_t oldLengths_[4 * 257] = {};
  bool audio_ = false;
  int channels_ = 1;
  int channel_ = 0;
  uint32_t oldDist_[4] = {};
  uint32_t distPtr_ = 0;
  uint32_t lastDist_ = 0;
  uint32_t lastLength_ = 0;
};

}  // namespace rar20_walk
