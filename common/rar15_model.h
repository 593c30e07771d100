// RAR 1.5 data: the fixed codes and the adaptive model that the writer's
// coder and the reading library's decoder keep alike. Both build from this
// header and change the model through its steps, at the same moments of the
// stream, so a decoder makes the choices the coder made.
#pragma once
#include <array>
#include <cstdint>

namespace rar15 {

// Canonical codes: the number of codes of each length 1..12, assigned by
// increasing length, then increasing symbol. L1 and L2 code lengths, P0..P4
// places in an order table.
using LengthCounts = std::array<uint16_t, 12>;

inline constexpr LengthCounts kCountsL1 = {0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224};
inline constexpr LengthCounts kCountsL2 = {0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220};
inline constexpr std::array<LengthCounts, 5> kCountsP = {{
    {0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224},
    {0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130},
    {0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0},
    {0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0}}};

// Short codes: indexes 0..8 are match lengths 2..10 at distances 1..256, 9
// repeats the last match, 10..13 use the recent distances (newest first), 14
// (alternative forms only) a distance of 32768 or more.
enum ShortIndex : uint8_t {
  kShortRepeat = 9,
  kShortRecent1 = 10,
  kShortRecent4 = 13,
  kShortFar = 14,
  kShortIndexCount = 15,
};

struct ShortCode {
  uint8_t bits;   // 0: no code for this index
  uint8_t value;  // the code, right-aligned
};
using ShortCodeSet = std::array<ShortCode, kShortIndexCount>;

// By ShortForm: set 1 normal, set 1 alternative, set 2 normal, set 2
// alternative. The tail 9..13 is shared; in the normal forms 101 is a prefix
// of 1011, so index 14 exists only in the alternative ones.
inline constexpr std::array<ShortCodeSet, 4> kShortSets = {{
    {{{1, 0b0}, {3, 0b101}, {4, 0b1101}, {4, 0b1110}, {5, 0b11110}, {6, 0b111110},
      {7, 0b1111110}, {8, 0b11111110}, {8, 0b11111111},
      {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {0, 0}}},
    {{{1, 0b0}, {4, 0b1010}, {4, 0b1101}, {4, 0b1110}, {5, 0b11110}, {6, 0b111110},
      {7, 0b1111110}, {8, 0b11111110}, {8, 0b11111111},
      {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {4, 0b1011}}},
    {{{2, 0b00}, {3, 0b010}, {3, 0b011}, {3, 0b101}, {4, 0b1101}, {4, 0b1110},
      {5, 0b11110}, {6, 0b111110}, {6, 0b111111},
      {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {0, 0}}},
    {{{2, 0b00}, {3, 0b010}, {3, 0b011}, {4, 0b1010}, {4, 0b1101}, {4, 0b1110},
      {5, 0b11110}, {6, 0b111110}, {6, 0b111111},
      {4, 0b1100}, {4, 0b1000}, {5, 0b10010}, {6, 0b100110}, {6, 0b100111}, {4, 0b1011}}}}};

// A recent-distance item whose L1 value is this switches to the alternative
// short codes and is no match.
inline constexpr uint32_t kSwitchToAltCodes = 255;
// Matches this far or farther take the far short code (alternative forms).
inline constexpr uint32_t kFarDistance = 32768;
// A near 3- or 4-byte match in literal mode: distance below this.
inline constexpr uint32_t kLiteralModeReach = 8192;

// Rescale points of the order counters.
inline constexpr uint32_t kLitCounterLimit = 0xA0;
inline constexpr uint32_t kCounterLimit = 0xFE;

inline constexpr uint32_t kNearLimitLow = 0x2001;
inline constexpr uint32_t kNearLimitHigh = 0x7F00;

using Order16 = std::array<uint16_t, 256>;
using Order8 = std::array<uint8_t, 256>;

// Everything both sides adapt. Order tables hold (value << 8) | counter by
// place; a place table maps each value back to its place; a next table
// gives, per counter, the place the next entry leaving for it moves to.
struct Model {
  Order16 litOrder{};       // byte values
  Order8 litNext{};
  Order8 litPlace{};
  Order8 shortDistOrder{};  // distance - 1, by place (no counters)
  Order8 shortDistPlace{};
  Order16 longDistOrder{};  // distance >> 7
  Order8 longDistNext{};
  Order8 longDistPlace{};
  Order16 flagOrder{};      // flags bytes
  Order8 flagNext{};
  Order8 flagPlace{};

  // Running averages and weights that choose the codes.
  uint32_t litAverage = 0;
  uint32_t longDistAverage = 0;
  uint32_t shortLenAverage = 0;
  uint32_t longLenAverage = 0;
  uint32_t nearDistScore = 0;
  uint32_t nearDistLimit = 0;  // kNearLimitLow or kNearLimitHigh: 3-byte long matches only closer
  // The score and limit as a reader keeps them that steps the score against
  // the limit each long match sets: the coder shuns the matches the two
  // readings decode apart, and a writer continuing a chain needs both.
  uint32_t lateScore = 0;
  uint32_t lateLimit = 0;
  uint32_t literalWeight = 0;
  uint32_t matchWeight = 0;
  uint32_t literalRun = 0;     // literals since the last match
  uint32_t literalMode = 0;    // items coded without flag bits
  uint32_t altCodes = 0;       // the short codes that reach kFarDistance

  // Flag bits of the current flags byte (the coder: not yet coded; the
  // decoder: not yet used, oldest highest).
  uint32_t flagBits = 0;
  uint32_t flagCount = 0;
  uint32_t repeatCount = 0;    // consecutive repeats of the last match, 0..2

  uint32_t lastMatchDist = 0;
  uint32_t lastMatchLength = 0;
  std::array<uint32_t, 4> recentDist{};
  uint32_t recentIndex = 0;    // slot of the next distance
};

// Counters by place: 7 for places 0..31 down to 0 for 224..255; each counter
// class starts again at the first place of the class above it.
inline void RescaleOrder(Order16& order, Order8& next) {
  for (uint32_t k = 0; k < 256; ++k) order[k] = static_cast<uint16_t>((order[k] & 0xFF00) | (7 - (k >> 5)));
  next.fill(0);
  for (uint32_t c = 0; c < 7; ++c) next[c] = static_cast<uint8_t>(32 * (7 - c));
}

// The entry at place k was coded: it moves to the first place of its counter
// class with its counter raised, and the entry found there takes place k.
inline void UpdateOrder(Order16& order, Order8& next, Order8& place, uint32_t k, uint32_t limit) {
  uint32_t e = order[k];
  if ((e & 0xFF) > limit) {
    RescaleOrder(order, next);
    e = order[k];
  }
  const uint32_t j = next[e & 0xFF];
  next[e & 0xFF] = static_cast<uint8_t>(j + 1);
  order[k] = order[j];
  order[j] = static_cast<uint16_t>(e + 1);
  place[(e + 1) >> 8] = static_cast<uint8_t>(j);
  place[order[k] >> 8] = static_cast<uint8_t>(k);
}

// Every file of a chain starts with a fresh flags byte, in normal mode and
// with no repeat counted; the first file of a chain starts the whole model
// afresh.
inline void ResetModel(Model& m, bool chainStart) {
  m.literalMode = 0;
  m.flagBits = 0;
  m.flagCount = 0;
  m.repeatCount = 0;
  if (!chainStart) return;
  for (uint32_t k = 0; k < 256; ++k) {
    m.litOrder[k] = static_cast<uint16_t>(k << 8);
    m.litPlace[k] = static_cast<uint8_t>(k);
    m.shortDistOrder[k] = static_cast<uint8_t>(k);
    m.shortDistPlace[k] = static_cast<uint8_t>(k);
    m.longDistOrder[k] = static_cast<uint16_t>(k << 8);
    m.longDistPlace[k] = static_cast<uint8_t>(k);
    m.flagOrder[k] = static_cast<uint16_t>(((256 - k) & 0xFF) << 8);
    m.flagPlace[k] = static_cast<uint8_t>((256 - k) & 0xFF);
  }
  m.litNext.fill(0);
  m.flagNext.fill(0);
  RescaleOrder(m.longDistOrder, m.longDistNext);
  m.litAverage = 0x3500;
  m.longDistAverage = 0;
  m.shortLenAverage = 0;
  m.longLenAverage = 0;
  m.nearDistScore = 0;
  m.nearDistLimit = kNearLimitLow;
  m.lateScore = 0;
  m.lateLimit = kNearLimitLow;
  m.literalWeight = 0x80;
  m.matchWeight = 0x80;
  m.literalRun = 0;
  m.altCodes = 0;
  m.lastMatchDist = 0;
  m.lastMatchLength = 0;
  m.recentDist.fill(0);
  m.recentIndex = 0;
}

// ---- Which code serves

// The short-code set in force, an index of kShortSets: set 2 once the short
// lengths average 37 or more.
constexpr uint32_t ShortForm(const Model& m) { return (m.shortLenAverage < 37 ? 0 : 2) + (m.altCodes != 0 ? 1 : 0); }

// The P table (kCountsP) of a literal's place, by the literal average.
constexpr uint32_t LiteralPlaceTable(uint32_t average) {
  return average >= 0x7600 ? 4 : average >= 0x5E00 ? 3 : average >= 0x3600 ? 2 : average >= 0xE00 ? 1 : 0;
}

// The P table of a long match's distance place, by the long-distance average.
constexpr uint32_t LongDistPlaceTable(uint32_t average) { return average >= 0x2900 ? 2 : average >= 0x700 ? 1 : 0; }

// How a long match's length code u is sent, by the long-length average.
enum class LongLengthForm { unaryOrPlain, l1, l2 };  // u + 1 bits 0..01 (u <= 7) or 16 plain bits; L1; L2
constexpr LongLengthForm LongLengthFormOf(uint32_t average) {
  return average >= 122 ? LongLengthForm::l2 : average >= 64 ? LongLengthForm::l1 : LongLengthForm::unaryOrPlain;
}

// Match length = code + bias: a recent-distance item's L1 value, and a long
// match's length code, both count from the distance.
constexpr uint32_t RecentLengthBias(const Model& m, uint32_t distance) {
  return 2 + (distance > 256 ? 1 : 0) + (distance >= m.nearDistLimit ? 1 : 0);
}
constexpr uint32_t LongLengthBias(const Model& m, uint32_t distance) {
  return 3 + (distance >= m.nearDistLimit ? 1 : 0) + (distance <= 256 ? 8 : 0);
}
// A far item: L2 value + 5 bytes at 32768 + 15 bits.
inline constexpr uint32_t kFarLengthBias = 5;

// ---- The steps that adapt the model

// The near-distance limit that a long match sets, from the score and the
// averages as they stand before the match.
constexpr uint32_t NextNearDistLimit(uint32_t score, uint32_t litAverage, uint32_t longLenAverage) {
  return (score > 0xB0 || (litAverage >= 0x2A00 && longLenAverage < 64)) ? kNearLimitHigh : kNearLimitLow;
}

// The score after a long match of length code u at distance d, the distance
// tested against limit: up for the shortest code within it, down for every
// other code but 1 and 4.
constexpr uint32_t StepNearScore(uint32_t score, uint32_t u, uint32_t d, uint32_t limit) {
  if (u == 1 || u == 4) return score;
  if (u == 0 && d <= limit) return (score + 1) - ((score + 1) >> 8);
  return score > 0 ? score - 1 : 0;
}

// The late reading's step for a long match of length code u at distance d,
// before the match adapts the model.
inline void StepLateReading(Model& m, uint32_t u, uint32_t d) {
  m.lateLimit = NextNearDistLimit(m.lateScore, m.litAverage, m.longLenAverage);
  m.lateScore = StepNearScore(m.lateScore, u, d, m.lateLimit);
}

// A match's distance becomes the newest recent one.
inline void PushRecentDist(Model& m, uint32_t distance) {
  m.recentDist[m.recentIndex] = distance;
  m.recentIndex = (m.recentIndex + 1) & 3;
}

// The recent distance `age` items back, 1 the newest.
constexpr uint32_t RecentDist(const Model& m, uint32_t age) { return m.recentDist[(m.recentIndex - age) & 3]; }

// A match that the repeat code can name next.
inline void RememberMatch(Model& m, uint32_t distance, uint32_t length) {
  m.lastMatchDist = distance;
  m.lastMatchLength = length;
  m.literalRun = 0;
}

// A literal in normal mode: after a run of more than 16 that ends a flags
// byte exactly, literal mode begins. True when it does.
inline bool CountNormalLiteral(Model& m) {
  const bool enters = m.literalRun >= 16 && m.flagCount == 0;
  if (enters) m.literalMode = 1;
  ++m.literalRun;
  return enters;
}

// The literal at place k was sent (in either mode).
inline void AdaptToLiteral(Model& m, uint32_t k) {
  m.litAverage = m.litAverage + k - ((m.litAverage + k) >> 8);
  m.literalWeight += 16;
  if (m.literalWeight > 0xFF) {
    m.literalWeight = 0x90;
    m.matchWeight >>= 1;
  }
  UpdateOrder(m.litOrder, m.litNext, m.litPlace, k, kLitCounterLimit);
}

// A short match of length index 0..8 whose distance stood at place k: the
// distance moves one place forward.
inline void AdaptToShortMatch(Model& m, uint32_t lengthIndex, uint32_t k) {
  m.shortLenAverage = m.shortLenAverage + lengthIndex - ((m.shortLenAverage + lengthIndex) >> 4);
  if (k == 0) return;
  const uint8_t value = m.shortDistOrder[k];
  const uint8_t before = m.shortDistOrder[k - 1];
  m.shortDistOrder[k] = before;
  m.shortDistOrder[k - 1] = value;
  m.shortDistPlace[value] = static_cast<uint8_t>(k - 1);
  m.shortDistPlace[before] = static_cast<uint8_t>(k);
}

// A long match of length code u at distance d whose distance class stood at
// place k.
inline void AdaptToLongMatch(Model& m, uint32_t u, uint32_t d, uint32_t k) {
  m.matchWeight += 16;
  if (m.matchWeight > 0xFF) {
    m.matchWeight = 0x90;
    m.literalWeight >>= 1;
  }
  const uint32_t lengthAverage = m.longLenAverage;
  m.longLenAverage = (lengthAverage + u) - ((lengthAverage + u) >> 5);
  const uint32_t score = m.nearDistScore;
  m.nearDistScore = StepNearScore(score, u, d, m.nearDistLimit);
  m.nearDistLimit = NextNearDistLimit(score, m.litAverage, lengthAverage);
  m.longDistAverage = m.longDistAverage + k - ((m.longDistAverage + k) >> 8);
  UpdateOrder(m.longDistOrder, m.longDistNext, m.longDistPlace, k, kCounterLimit);
}

}  // namespace rar15
