// RAR 1.5 decoder. It mirrors the writer's coder step by step: every item is
// announced by flag bits (except in literal mode), its codes are chosen by
// the same running averages, and each order table, average and weight is
// updated at the same moment and in the same order as on the writing side.
#include "unrar/unpack15.h"

#include <algorithm>
#include <cstring>

#include "unrar/unpack15_tables.h"

namespace unrar {
namespace unpack15 {
namespace {

CanonicalTables tables;

bool FillTables() {
  FillCanonicalTable(kCountsL1, tables.l1);
  FillCanonicalTable(kCountsL2, tables.l2);
  FillCanonicalTable(kCountsP0, tables.p0);
  FillCanonicalTable(kCountsP1, tables.p1);
  FillCanonicalTable(kCountsP2, tables.p2);
  FillCanonicalTable(kCountsP3, tables.p3);
  FillCanonicalTable(kCountsP4, tables.p4);
  return true;
}

const bool tablesFilled = FillTables();

}  // namespace

const CanonicalTables& kTables = (static_cast<void>(tablesFilled), tables);

}  // namespace unpack15

namespace {

using namespace unpack15;

constexpr uint32_t kWindowMask = kUnpack15WindowSize - 1;

// One item writes at most 267 bytes (a long match of 16-bit length form);
// output is handed on before unflushed bytes could be overwritten.
constexpr uint32_t kMaxItemBytes = 512;
constexpr uint32_t kFlushThreshold = kUnpack15WindowSize - kMaxItemBytes;

// Rescale points of the order counters.
constexpr uint32_t kLitCounterLimit = 0xA0;
constexpr uint32_t kCounterLimit = 0xFE;

constexpr uint32_t kNearLimitLow = 0x2001;
constexpr uint32_t kNearLimitHigh = 0x7F00;

// ---------------------------------------------------------------------------
// Order tables

// Counters by place: 7 for places 0..31 down to 0 for 224..255; each counter
// class starts again at the first place of the class above it.
void RescaleOrder(std::array<uint16_t, 256>& order, std::array<uint8_t, 256>& next) {
  for (uint32_t k = 0; k < 256; ++k)
    order[k] = static_cast<uint16_t>((order[k] & 0xFF00) | (7 - (k >> 5)));
  next.fill(0);
  for (uint32_t c = 0; c < 7; ++c) next[c] = static_cast<uint8_t>(32 * (7 - c));
}

// The entry at place k was coded: it moves to the first place of its counter
// class with its counter raised, and the entry found there takes place k.
void UpdateOrder(std::array<uint16_t, 256>& order, std::array<uint8_t, 256>& next,
                 std::array<uint8_t, 256>& place, uint32_t k, uint32_t limit) {
  uint32_t e = order[k];
  if ((e & 0xFF) > limit) {
    RescaleOrder(order, next);
    e = order[k];
  }
  const uint32_t counter = e & 0xFF;
  const uint32_t j = next[counter];
  next[counter] = static_cast<uint8_t>(j + 1);
  order[k] = order[j];
  order[j] = static_cast<uint16_t>(e + 1);
  place[(e + 1) >> 8] = static_cast<uint8_t>(j);
  place[order[k] >> 8] = static_cast<uint8_t>(k);
}

// ---------------------------------------------------------------------------
// Decoding context of one call

// The score after a long match of length code u at distance d, the
// distance tested against limit: up for the shortest code within it, down
// for every other code but 1 and 4.
inline uint32_t StepNearScore(uint32_t score, uint32_t u, uint32_t d, uint32_t limit) {
  if (u == 1 || u == 4) return score;
  if (u == 0 && d <= limit) return (score + 1) - ((score + 1) >> 8);
  return score > 0 ? score - 1 : 0;
}

struct Decoder {
  Unpack15State& s;
  BitInput& in;
  Unpack15Output output;
  uint64_t toEmit;        // bytes of this file not yet handed to the output
  uint64_t produced = 0;  // bytes of this file written into the window
  uint32_t unflushed = 0; // window bytes not yet handed on, ending at windowPos
  int result = kUnpack15Ok;
};

uint32_t DecodeCanonical(BitInput& in, const CanonicalTable& table) {
  const uint32_t e = table[in.Peek16() >> (16 - kCanonicalBits)];
  in.Skip(e & 15);
  return e >> 4;
}

const CanonicalTable& LiteralPlaceTable(uint32_t average) {
  if (average >= 0x7600) return kTables.p4;
  if (average >= 0x5E00) return kTables.p3;
  if (average >= 0x3600) return kTables.p2;
  if (average >= 0xE00) return kTables.p1;
  return kTables.p0;
}

const CanonicalTable& LongDistPlaceTable(uint32_t average) {
  if (average >= 0x2900) return kTables.p2;
  if (average >= 0x700) return kTables.p1;
  return kTables.p0;
}

bool Fail(Decoder& d, int result) {
  if (d.result == kUnpack15Ok) d.result = result;
  return false;
}

// Hands the unflushed window bytes to the output, at most up to the file's
// size (a match may run past the end; its tail stays in the window only).
bool FlushWindow(Decoder& d) {
  uint32_t count = d.unflushed;
  uint32_t start = (d.s.windowPos - count) & kWindowMask;
  d.unflushed = 0;
  if (count > d.toEmit) count = static_cast<uint32_t>(d.toEmit);
  d.toEmit -= count;
  while (count > 0) {
    const uint32_t piece = std::min(count, static_cast<uint32_t>(kUnpack15WindowSize) - start);
    if (d.output.write != nullptr && !d.output.write(d.output.opaque, d.s.window.data() + start, piece))
      return Fail(d, kUnpack15WriteStopped);
    start = (start + piece) & kWindowMask;
    count -= piece;
  }
  return true;
}

void PutLiteral(Decoder& d, uint32_t byte) {
  d.s.window[d.s.windowPos] = static_cast<uint8_t>(byte);
  d.s.windowPos = (d.s.windowPos + 1) & kWindowMask;
  ++d.s.chainBytes;
  ++d.produced;
  ++d.unflushed;
}

bool CopyMatch(Decoder& d, uint32_t distance, uint32_t length) {
  if (distance == 0 || distance > d.s.chainBytes) return Fail(d, kUnpack15BadDistance);
  uint8_t* w = d.s.window.data();
  uint32_t dst = d.s.windowPos;
  uint32_t src = (dst - distance) & kWindowMask;
  if (distance >= length && dst + length <= kUnpack15WindowSize && src + length <= kUnpack15WindowSize) {
    // No wrap and no self-overlap; a distance near 64 KB puts the source
    // just ahead of the destination, which memmove copies as the byte loop would.
    std::memmove(w + dst, w + src, length);
    dst += length;
  } else {
    // Overlapping copies repeat the last `distance` bytes, byte by byte.
    for (uint32_t i = 0; i < length; ++i) {
      w[dst] = w[src];
      dst = (dst + 1) & kWindowMask;
      src = (src + 1) & kWindowMask;
    }
  }
  d.s.windowPos = dst & kWindowMask;
  d.s.chainBytes += length;
  d.produced += length;
  d.unflushed += length;
  return true;
}

void PushRecentDist(Unpack15State& s, uint32_t distance) {
  s.recentDist[s.recentIndex] = distance;
  s.recentIndex = (s.recentIndex + 1) & 3;
}

// One flag bit; a new flags byte is read when the current one is used up.
// The per-file reset empties it, so every file starts with a flags byte.
// Reading it only when a bit is needed (not as soon as the last one is used)
// matters: literal mode starts exactly when a flags byte has run out.
bool ReadFlagBit(Decoder& d, uint32_t& bit) {
  Unpack15State& s = d.s;
  if (s.flagCount == 0) {
    const uint32_t k = DecodeCanonical(d.in, kTables.p2);
    if (k > 255) return Fail(d, kUnpack15BadCode);
    s.flagBits = s.flagOrder[k] >> 8;
    s.flagCount = 8;
    UpdateOrder(s.flagOrder, s.flagNext, s.flagPlace, k, kCounterLimit);
  }
  --s.flagCount;
  bit = (s.flagBits >> s.flagCount) & 1;
  return true;
}

// The literal at place k of the literal order table. In normal mode a run of
// more than 16 literals that ends a flags byte exactly enters literal mode.
void DecodeLiteralAt(Decoder& d, uint32_t k, bool inLiteralMode) {
  Unpack15State& s = d.s;
  PutLiteral(d, s.litOrder[k] >> 8);
  if (!inLiteralMode) {
    if (s.literalRun >= 16 && s.flagCount == 0) s.literalMode = 1;
    ++s.literalRun;
  }
  s.litAverage = s.litAverage + k - ((s.litAverage + k) >> 8);
  s.literalWeight += 16;
  if (s.literalWeight > 0xFF) {
    s.literalWeight = 0x90;
    s.matchWeight >>= 1;
  }
  UpdateOrder(s.litOrder, s.litNext, s.litPlace, k, kLitCounterLimit);
}

bool DecodeLiteral(Decoder& d) {
  const uint32_t k = DecodeCanonical(d.in, LiteralPlaceTable(d.s.litAverage));
  if (k > 255) return Fail(d, kUnpack15BadCode);
  DecodeLiteralAt(d, k, false);
  return true;
}

// Lengths 2..10 at distances 1..256, coded by place in the short-distance
// order table; the value moves one place forward.
bool DecodeShortMatch(Decoder& d, uint32_t lengthIndex) {
  Unpack15State& s = d.s;
  const uint32_t length = lengthIndex + 2;
  s.shortLenAverage = s.shortLenAverage + lengthIndex - ((s.shortLenAverage + lengthIndex) >> 4);
  const uint32_t k = DecodeCanonical(d.in, kTables.p2);
  if (k > 255) return Fail(d, kUnpack15BadCode);
  const uint32_t value = s.shortDistOrder[k];
  if (k > 0) {
    const uint32_t e = s.shortDistOrder[k - 1];
    s.shortDistOrder[k] = static_cast<uint8_t>(e);
    s.shortDistOrder[k - 1] = static_cast<uint8_t>(value);
    s.shortDistPlace[value] = static_cast<uint8_t>(k - 1);
    s.shortDistPlace[e] = static_cast<uint8_t>(k);
  }
  const uint32_t distance = value + 1;
  PushRecentDist(s, distance);
  s.lastMatchDist = distance;
  s.lastMatchLength = length;
  s.literalRun = 0;
  return CopyMatch(d, distance, length);
}

bool RepeatLastMatch(Decoder& d) {
  d.s.literalRun = 0;
  return CopyMatch(d, d.s.lastMatchDist, d.s.lastMatchLength);
}

// Items announced by the flag bits 0 0: short matches, repeats, recent
// distances, far matches and the switch to the alternative short codes.
bool DecodeShortItem(Decoder& d) {
  Unpack15State& s = d.s;
  // After two repeats a single bit tells a third repeat (1) from anything else (0).
  if (s.repeatCount == 2) {
    if (d.in.ReadBits(1) != 0) return RepeatLastMatch(d);
    s.repeatCount = 0;
  }
  const ShortTable& table = kShortTables[(s.shortLenAverage >= 37 ? 2 : 0) + (s.altCodes != 0 ? 1 : 0)];
  const uint32_t e = table[d.in.Peek16() >> (16 - kShortBits)];
  d.in.Skip(e & 15);
  const uint32_t index = e >> 4;

  if (index < kShortRepeat) {
    s.repeatCount = 0;
    return DecodeShortMatch(d, index);
  }
  if (index == kShortRepeat) {
    ++s.repeatCount;
    return RepeatLastMatch(d);
  }
  s.literalRun = 0;
  s.repeatCount = 0;
  if (index <= kShortRecent4) {
    const uint32_t u = DecodeCanonical(d.in, kTables.l1);
    if (index == kShortRecent1 && u == 255) {
      s.altCodes = 1;  // no match: from here on the alternative short codes
      return true;
    }
    const uint32_t back = index - kShortRecent1 + 1;
    const uint32_t distance = s.recentDist[(s.recentIndex - back) & 3];
    const uint32_t length = u + 2 + (distance > 256 ? 1 : 0) + (distance >= s.nearDistLimit ? 1 : 0);
    s.lastMatchDist = distance;
    s.lastMatchLength = length;
    PushRecentDist(s, distance);
    return CopyMatch(d, distance, length);
  }
  // kShortFar: distance 32768..65535; the recent distances stay as they are.
  const uint32_t length = DecodeCanonical(d.in, kTables.l2) + 5;
  const uint32_t distance = d.in.ReadBits(15) + 0x8000;
  s.lastMatchDist = distance;
  s.lastMatchLength = length;
  return CopyMatch(d, distance, length);
}

// Matches at distances below 32768 with their own length and distance codes.
bool DecodeLongMatch(Decoder& d) {
  Unpack15State& s = d.s;
  const uint32_t lenAverage = s.longLenAverage;
  uint32_t u;
  if (lenAverage >= 122) {
    u = DecodeCanonical(d.in, kTables.l2);
  } else if (lenAverage >= 64) {
    u = DecodeCanonical(d.in, kTables.l1);
  } else {
    // 0..7 as that many zero bits and a one; larger values as 16 plain
    // bits, which then start with eight zero bits.
    const uint32_t bits = d.in.Peek16();
    if ((bits >> 8) != 0) {
      u = 0;
      while ((bits & (0x8000u >> u)) == 0) ++u;
      d.in.Skip(u + 1);
    } else {
      u = bits;
      d.in.Skip(16);
    }
  }
  const uint32_t k = DecodeCanonical(d.in, LongDistPlaceTable(s.longDistAverage));
  if (k > 255) return Fail(d, kUnpack15BadCode);
  const uint32_t distance = ((uint32_t{s.longDistOrder[k]} >> 8) << 7) | d.in.ReadBits(7);
  const uint32_t length = u + 3 + (distance >= s.nearDistLimit ? 1 : 0) + (distance <= 256 ? 8 : 0);

  PushRecentDist(s, distance);
  s.lastMatchDist = distance;
  s.lastMatchLength = length;
  s.literalRun = 0;
  s.matchWeight += 16;
  if (s.matchWeight > 0xFF) {
    s.matchWeight = 0x90;
    s.literalWeight >>= 1;
  }
  s.longLenAverage = (lenAverage + u) - ((lenAverage + u) >> 5);
  const uint32_t score = s.nearDistScore;
  const bool wideLimit = s.litAverage >= 0x2A00 && lenAverage < 64;
  s.nearDistScore = StepNearScore(score, u, distance, s.nearDistLimit);
  s.nearDistLimit = (score > 0xB0 || wideLimit) ? kNearLimitHigh : kNearLimitLow;
#ifndef UNRAR_SMALL_DECODER
  s.lateLimit = (s.lateScore > 0xB0 || wideLimit) ? kNearLimitHigh : kNearLimitLow;
  s.lateScore = StepNearScore(s.lateScore, u, distance, s.lateLimit);
#endif
  s.longDistAverage = s.longDistAverage + k - ((s.longDistAverage + k) >> 8);
  UpdateOrder(s.longDistOrder, s.longDistNext, s.longDistPlace, k, kCounterLimit);
  return CopyMatch(d, distance, length);
}

// Literal mode: literals without flag bits; place symbol 0 escapes to a near
// 3- or 4-byte match (bit 0) or back to normal mode (bit 1).
// Answers true with `handled` false when the item continues in normal mode.
bool DecodeLiteralModeItem(Decoder& d, bool& handled) {
  Unpack15State& s = d.s;
  handled = true;
  const uint32_t symbol = DecodeCanonical(d.in, LiteralPlaceTable(s.litAverage));
  if (symbol != 0) {
    DecodeLiteralAt(d, symbol - 1, true);
    return true;
  }
  if (d.in.ReadBits(1) == 0) {
    // Changes no adaptive state: not a recent distance, not the last match.
    const uint32_t length = d.in.ReadBits(1) + 3;
    const uint32_t high = DecodeCanonical(d.in, kTables.p2);
    if (high > 255) return Fail(d, kUnpack15BadCode);
    const uint32_t distance = (high << 5) | d.in.ReadBits(5);
    return CopyMatch(d, distance, length);
  }
  s.literalMode = 0;
  s.literalRun = 0;
  handled = false;
  return true;
}

bool DecodeItem(Decoder& d) {
  Unpack15State& s = d.s;
  if (s.literalMode != 0) {
    bool handled = false;
    if (!DecodeLiteralModeItem(d, handled)) return false;
    if (handled) return true;
  }
  // Flag bits: the kind that won more recently gets the single bit 1.
  const bool matchesLead = s.matchWeight > s.literalWeight;
  uint32_t bit = 0;
  if (!ReadFlagBit(d, bit)) return false;
  if (bit != 0) return matchesLead ? DecodeLongMatch(d) : DecodeLiteral(d);
  if (!ReadFlagBit(d, bit)) return false;
  if (bit != 0) return matchesLead ? DecodeLiteral(d) : DecodeLongMatch(d);
  return DecodeShortItem(d);
}

}  // namespace

void ResetUnpack15(Unpack15State& s, bool solidContinuation) {
  s.literalMode = 0;
  s.flagBits = 0;
  s.flagCount = 0;
  s.repeatCount = 0;
  if (solidContinuation) return;

  s.window.fill(0);
  s.windowPos = 0;
  s.chainBytes = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    s.litOrder[k] = static_cast<uint16_t>(k << 8);
    s.litPlace[k] = static_cast<uint8_t>(k);
    s.shortDistOrder[k] = static_cast<uint8_t>(k);
    s.shortDistPlace[k] = static_cast<uint8_t>(k);
    s.longDistOrder[k] = static_cast<uint16_t>(k << 8);
    s.longDistPlace[k] = static_cast<uint8_t>(k);
    s.flagOrder[k] = static_cast<uint16_t>(((256 - k) & 0xFF) << 8);
    s.flagPlace[k] = static_cast<uint8_t>((256 - k) & 0xFF);
  }
  s.litNext.fill(0);
  s.flagNext.fill(0);
  RescaleOrder(s.longDistOrder, s.longDistNext);

  s.litAverage = 0x3500;
  s.longDistAverage = 0;
  s.shortLenAverage = 0;
  s.longLenAverage = 0;
  s.nearDistScore = 0;
  s.nearDistLimit = kNearLimitLow;
  s.lateScore = 0;
  s.lateLimit = kNearLimitLow;
  s.literalWeight = 0x80;
  s.matchWeight = 0x80;
  s.literalRun = 0;
  s.altCodes = 0;
  s.lastMatchDist = 0;
  s.lastMatchLength = 0;
  s.recentDist.fill(0);
  s.recentIndex = 0;
}

int DecodeUnpack15(Unpack15State& state, Unpack15Input input, uint64_t unpackedSize,
                   Unpack15Output output) {
  Decoder d{state, state.input, output, unpackedSize};
  if (unpackedSize == 0) return kUnpack15Ok;
  d.in.Reset(input.read, input.opaque);
  while (d.produced < unpackedSize) {
    if (d.in.NeedsRefill()) d.in.Refill();
    if (d.in.ReadError()) return kUnpack15ReadError;
    // Each item consumes at least one bit, so this also ends every loop on
    // data that has run out.
    if (d.in.Overrun()) return kUnpack15Truncated;
    if (d.unflushed >= kFlushThreshold && !FlushWindow(d)) return d.result;
    if (!DecodeItem(d)) return d.result;
  }
  if (d.in.ReadError()) return kUnpack15ReadError;
  if (d.in.Overrun()) return kUnpack15Truncated;
  if (!FlushWindow(d)) return d.result;
  return kUnpack15Ok;
}

}  // namespace unrar
