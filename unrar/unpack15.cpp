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
  FillCanonicalTable(rar15::kCountsL1, tables.l1);
  FillCanonicalTable(rar15::kCountsL2, tables.l2);
  for (size_t i = 0; i < tables.p.size(); ++i) FillCanonicalTable(rar15::kCountsP[i], tables.p[i]);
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

// ---------------------------------------------------------------------------
// Decoding context of one call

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

const CanonicalTable& LiteralPlaceTable(uint32_t average) { return kTables.p[rar15::LiteralPlaceTable(average)]; }

const CanonicalTable& LongDistPlaceTable(uint32_t average) { return kTables.p[rar15::LongDistPlaceTable(average)]; }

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

// One flag bit; a new flags byte is read when the current one is used up.
// The per-file reset empties it, so every file starts with a flags byte.
// Reading it only when a bit is needed (not as soon as the last one is used)
// matters: literal mode starts exactly when a flags byte has run out.
bool ReadFlagBit(Decoder& d, uint32_t& bit) {
  Unpack15State& s = d.s;
  if (s.flagCount == 0) {
    const uint32_t k = DecodeCanonical(d.in, kTables.p[2]);
    if (k > 255) return Fail(d, kUnpack15BadCode);
    s.flagBits = s.flagOrder[k] >> 8;
    s.flagCount = 8;
    rar15::UpdateOrder(s.flagOrder, s.flagNext, s.flagPlace, k, rar15::kCounterLimit);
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
  if (!inLiteralMode) rar15::CountNormalLiteral(s);
  rar15::AdaptToLiteral(s, k);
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
  const uint32_t k = DecodeCanonical(d.in, kTables.p[2]);
  if (k > 255) return Fail(d, kUnpack15BadCode);
  const uint32_t distance = s.shortDistOrder[k] + 1u;
  rar15::AdaptToShortMatch(s, lengthIndex, k);
  rar15::PushRecentDist(s, distance);
  rar15::RememberMatch(s, distance, length);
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
  const ShortTable& table = kShortTables[rar15::ShortForm(s)];
  const uint32_t e = table[d.in.Peek16() >> (16 - kShortBits)];
  d.in.Skip(e & 15);
  const uint32_t index = e >> 4;

  if (index < rar15::kShortRepeat) {
    s.repeatCount = 0;
    return DecodeShortMatch(d, index);
  }
  if (index == rar15::kShortRepeat) {
    ++s.repeatCount;
    return RepeatLastMatch(d);
  }
  s.literalRun = 0;
  s.repeatCount = 0;
  if (index <= rar15::kShortRecent4) {
    const uint32_t u = DecodeCanonical(d.in, kTables.l1);
    if (index == rar15::kShortRecent1 && u == rar15::kSwitchToAltCodes) {
      s.altCodes = 1;  // no match: from here on the alternative short codes
      return true;
    }
    const uint32_t distance = rar15::RecentDist(s, index - rar15::kShortRecent1 + 1);
    const uint32_t length = u + rar15::RecentLengthBias(s, distance);
    rar15::RememberMatch(s, distance, length);
    rar15::PushRecentDist(s, distance);
    return CopyMatch(d, distance, length);
  }
  // kShortFar: distance 32768..65535; the recent distances stay as they are.
  const uint32_t length = DecodeCanonical(d.in, kTables.l2) + rar15::kFarLengthBias;
  const uint32_t distance = d.in.ReadBits(15) + rar15::kFarDistance;
  rar15::RememberMatch(s, distance, length);
  return CopyMatch(d, distance, length);
}

// Matches at distances below 32768 with their own length and distance codes.
bool DecodeLongMatch(Decoder& d) {
  Unpack15State& s = d.s;
  uint32_t u;
  switch (rar15::LongLengthFormOf(s.longLenAverage)) {
    case rar15::LongLengthForm::l2:
      u = DecodeCanonical(d.in, kTables.l2);
      break;
    case rar15::LongLengthForm::l1:
      u = DecodeCanonical(d.in, kTables.l1);
      break;
    default: {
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
  }
  const uint32_t k = DecodeCanonical(d.in, LongDistPlaceTable(s.longDistAverage));
  if (k > 255) return Fail(d, kUnpack15BadCode);
  const uint32_t distance = ((uint32_t{s.longDistOrder[k]} >> 8) << 7) | d.in.ReadBits(7);
  const uint32_t length = u + rar15::LongLengthBias(s, distance);
  rar15::PushRecentDist(s, distance);
  rar15::RememberMatch(s, distance, length);
#ifndef UNRAR_SMALL_DECODER
  rar15::StepLateReading(s, u, distance);  // for a writer that continues the chain
#endif
  rar15::AdaptToLongMatch(s, u, distance, k);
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
    const uint32_t high = DecodeCanonical(d.in, kTables.p[2]);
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
  rar15::ResetModel(s, !solidContinuation);
  if (solidContinuation) return;
  s.window.fill(0);
  s.windowPos = 0;
  s.chainBytes = 0;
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
