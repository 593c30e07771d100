#include "compress/rar5_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/rar5_slots.h"
#include "compress/rar5_block.h"

namespace {

struct LevelSettings {
  unsigned chainDepth;  // candidates one search looks at
  unsigned niceLength;  // a match this long ends the search
  bool lazy;            // a match may wait for a better one a byte later
};

constexpr LevelSettings kLevels[] = {
    {4, 32, false}, {12, 64, true}, {32, 128, true}, {96, 256, true}, {256, 1024, true},
};

constexpr unsigned kHashBits = 17;
constexpr size_t kNoPosition = SIZE_MAX;

// A candidate item at one position, with a guess at the bits it saves.
struct Choice {
  Rar5ItemKind kind = Rar5ItemKind::kLiteral;
  uint8_t index = 0;
  uint32_t length = 0;
  uint32_t distance = 0;
  int gain = 0;
};

// A byte costs about 8 bits as a literal; a match's cost grows with the
// distance's extra bits, an old distance costs little.
int MatchGain(uint32_t length, uint32_t distance) {
  return static_cast<int>(length * 8) - 14 - std::bit_width(distance);
}
int OldGain(uint32_t length, unsigned index) { return static_cast<int>(length * 8) - 9 - static_cast<int>(index); }

class Parser {
 public:
  Parser(const uint8_t* data, size_t size, const Rar5StreamSettings& s)
      : data_(data), size_(size), level_(kLevels[std::clamp(s.level, 1, 5) - 1]) {
    const size_t needed = std::bit_ceil(std::max<size_t>(size, 1));
    window_ = static_cast<uint32_t>(std::min<size_t>(s.dictionary, needed));
    head_.assign(size_t{1} << kHashBits, kNoPosition);
    prev_.assign(window_, 0);
  }

  std::vector<uint8_t> Run() {
    std::vector<uint8_t> out;
    std::vector<Rar5Item> items;
    items.reserve(kRar5BlockItems);
    size_t pos = 0;
    while (pos < size_) {
      Choice best = Find(pos);
      Insert(pos);
      if (level_.lazy && best.kind == Rar5ItemKind::kMatch && best.length < level_.niceLength &&
          pos + 1 < size_) {
        // A better item one byte on is worth a literal first.
        const Choice next = Find(pos + 1);
        if (next.gain > best.gain + 8) best = Choice{};
      }
      if (best.kind == Rar5ItemKind::kLiteral) {
        items.push_back({Rar5ItemKind::kLiteral, data_[pos], 0, 0});
        pos++;
      } else {
        items.push_back(Take(best));
        for (size_t p = pos + 1; p < pos + best.length; p++) Insert(p);
        pos += best.length;
      }
      if (items.size() == kRar5BlockItems) {
        AppendRar5Block(items, false, out);
        items.clear();
      }
    }
    AppendRar5Block(items, true, out);
    return out;
  }

 private:
  uint32_t Hash(size_t pos) const {
    const uint32_t v = uint32_t{data_[pos]} | uint32_t{data_[pos + 1]} << 8 | uint32_t{data_[pos + 2]} << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  void Insert(size_t pos) {
    if (pos + 3 > size_) return;
    size_t& h = head_[Hash(pos)];
    const size_t delta = h == kNoPosition ? 0 : pos - h;
    prev_[pos & (window_ - 1)] = delta < window_ ? static_cast<uint32_t>(delta) : 0;
    h = pos;
  }

  // Eight bytes a step while they last.
  uint32_t CommonLength(size_t a, size_t b, uint32_t limit) const {
    uint32_t n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, data_ + a + n, 8);
      std::memcpy(&y, data_ + b + n, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little)
          return n + static_cast<uint32_t>(std::countr_zero(x ^ y)) / 8;
        break;
      }
      n += 8;
    }
    while (n < limit && data_[a + n] == data_[b + n]) n++;
    return n;
  }

  // The best item at POS: an old distance, or a new match from the chain.
  Choice Find(size_t pos) const {
    Choice best;
    const auto limit = static_cast<uint32_t>(std::min<size_t>(rar5::kMaxLength, size_ - pos));
    if (limit < rar5::kMinLength) return best;
    for (unsigned i = 0; i < 4; i++) {
      const uint32_t d = old_[i];
      if (d == 0 || d > pos) continue;
      const uint32_t n = CommonLength(pos - d, pos, limit);
      if (n < rar5::kMinLength) continue;
      const int gain = i == 0 && n == lastLength_ ? static_cast<int>(n * 8) - 6 : OldGain(n, i);
      if (gain > best.gain) best = {Rar5ItemKind::kOld, static_cast<uint8_t>(i), n, d, gain};
    }
    if (limit < 3) return best;
    size_t cand = head_[Hash(pos)];
    uint32_t longest = 2;
    for (unsigned depth = level_.chainDepth; cand != kNoPosition && depth > 0; depth--) {
      const size_t dist = pos - cand;
      if (dist >= window_) break;
      if (data_[cand + longest] == data_[pos + longest]) {
        const uint32_t n = CommonLength(cand, pos, limit);
        const auto d = static_cast<uint32_t>(dist);
        // The stored length, less the far match's bonus, is at least 2.
        if (n > longest && n >= rar5::kMinLength + rar5::DistanceBonus(d)) {
          longest = n;
          const int gain = MatchGain(n, d);
          if (gain > best.gain) best = {Rar5ItemKind::kMatch, 0, n, d, gain};
          if (n >= level_.niceLength || n == limit) break;
        }
      }
      const uint32_t delta = prev_[cand & (window_ - 1)];
      if (delta == 0 || delta > cand) break;
      cand -= delta;
    }
    return best;
  }

  // The item for a choice, with the reader's distances and length moved on
  // as the reader will.
  Rar5Item Take(const Choice& c) {
    if (c.kind == Rar5ItemKind::kMatch) {
      std::copy_backward(old_, old_ + 3, old_ + 4);
      old_[0] = c.distance;
      lastLength_ = c.length;
      return {Rar5ItemKind::kMatch, 0, c.length, c.distance};
    }
    if (c.index == 0 && c.length == lastLength_) return {Rar5ItemKind::kRepeatLast, 0, c.length, 0};
    const uint32_t d = old_[c.index];
    std::copy_backward(old_, old_ + c.index, old_ + c.index + 1);
    old_[0] = d;
    lastLength_ = c.length;
    return {Rar5ItemKind::kOld, c.index, c.length, 0};
  }

  const uint8_t* data_;
  size_t size_;
  LevelSettings level_;
  uint32_t window_;
  std::vector<size_t> head_;
  std::vector<uint32_t> prev_;  // back to the position before with the same hash
  uint32_t old_[4] = {};
  uint32_t lastLength_ = 0;
};

}  // namespace

std::vector<uint8_t> CodeRar5Stream(const uint8_t* data, size_t size, const Rar5StreamSettings& settings) {
  return Parser(data, size, settings).Run();
}
