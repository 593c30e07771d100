// A RAR 1.5 coder for tests: the writer's adaptive coder exactly as the
// writing side lays it out (order tables, flags bytes, pending codes, short
// and long matches, repeats, literal mode), with a plain hash-chain parser in
// front of it. Header-only so that any test program can use it.
//
//   rar15_test::Rar15Chain chain;              // one solid chain
//   auto packed = rar15_test::CompressRar15(chain, data);   // per file
//
// or item by item:
//   rar15_test::Rar15Coder coder;
//   rar15_test::ResetRar15Coder(coder, true);
//   rar15_test::EncodeItem(coder, 0, 'a');     // literal
//   rar15_test::EncodeItem(coder, 1, 5);       // match: distance 1, length 5
//   auto packed = rar15_test::FinishRar15Stream(coder);
#pragma once
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace rar15_test {

// ---------------------------------------------------------------------------
// Bit writer: most significant bit first; the last byte is padded with zeros.

struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;    // pending bits in the top of the low byte
  uint32_t free = 8;   // free positions of the pending byte
};

// Works from the top bit down: on a fresh writer, 3 bits of value 5 leave acc at 0xA0 and free at
// 5. A full byte moves to bytes at once, so free stays within 1..8 between calls.
inline void PutBits(BitWriter& w, uint32_t count, uint32_t value) {
  assert(count >= 1 && count <= 16 && (value >> count) == 0);
  for (uint32_t i = count; i-- > 0;) {
    const uint32_t bit = (value >> i) & 1;
    --w.free;
    w.acc |= bit << w.free;
    if (w.free == 0) {
      w.bytes.push_back(static_cast<uint8_t>(w.acc));
      w.acc = 0;
      w.free = 8;
    }
  }
}

inline void FinishOutput(BitWriter& w) {
  if (w.free != 8) w.bytes.push_back(static_cast<uint8_t>(w.acc));
  w.acc = 0;
  w.free = 8;
}

// ---------------------------------------------------------------------------
// Code tables

struct Code {
  uint16_t value = 0;
  uint8_t bits = 0;
};

// Canonical code from the number of codes of each length 1..12.
template <size_t N>
inline std::array<Code, N> CanonicalCodes(const std::array<int, 12>& counts) {
  // Codes of one length count upward, and each step to a longer length doubles the counter. L1 has
  // two codes of 2 bits and one of 3: 00, 01, 100, then 1010. The closing assertion wants 4096, a
  // 12-bit code space filled without a gap.
  std::array<Code, N> codes{};
  uint32_t code = 0;
  size_t symbol = 0;
  for (int n = 1; n <= 12; ++n) {
    code *= 2;
    for (int i = 0; i < counts[n - 1]; ++i) {
      codes.at(symbol++) = Code{static_cast<uint16_t>(code), static_cast<uint8_t>(n)};
      code += 1;
    }
  }
  assert(symbol == N && code == 4096);
  return codes;
}

inline const std::array<Code, 256>& L1() {
  static const auto t = CanonicalCodes<256>({0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224});
  return t;
}
inline const std::array<Code, 256>& L2() {
  static const auto t = CanonicalCodes<256>({0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220});
  return t;
}
inline const std::array<Code, 257>& P(int which) {
  // 257 entries rather than 256, because literal mode shifts the places up by one and keeps place
  // 0 for its own signals.
  static const std::array<std::array<Code, 257>, 5> t = {
      CanonicalCodes<257>({0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224}),
      CanonicalCodes<257>({0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130}),
      CanonicalCodes<257>({0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0}),
      CanonicalCodes<257>({0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0}),
      CanonicalCodes<257>({0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0})};
  return t.at(static_cast<size_t>(which));
}

inline Code CodeFromString(const char* s) {
  Code c;
  for (; *s; ++s) {
    c.value = static_cast<uint16_t>(c.value * 2 + (*s == '1' ? 1 : 0));
    ++c.bits;
  }
  return c;
}

// Short codes by index 0..14: [set 1 normal, set 1 alt, set 2 normal, set 2 alt].
inline Code ShortCode(int set, bool alt, int index) {
  // Rows 0..8 stand for match lengths 2..10, row 9 for a repeat, 10..13 for the recent distances
  // and 14 for a far match. Row 14 has a code in the alternative sets alone; its 1011 gets room
  // there by lengthening 101 to 1010.
  static const char* const kTable[15][4] = {
      {"0", "0", "00", "00"},
      {"101", "1010", "010", "010"},
      {"1101", "1101", "011", "011"},
      {"1110", "1110", "101", "1010"},
      {"11110", "11110", "1101", "1101"},
      {"111110", "111110", "1110", "1110"},
      {"1111110", "1111110", "11110", "11110"},
      {"11111110", "11111110", "111110", "111110"},
      {"11111111", "11111111", "111111", "111111"},
      {"1100", "1100", "1100", "1100"},
      {"1000", "1000", "1000", "1000"},
      {"10010", "10010", "10010", "10010"},
      {"100110", "100110", "100110", "100110"},
      {"100111", "100111", "100111", "100111"},
      {"", "1011", "", "1011"}};
  const Code c = CodeFromString(kTable[index][(set - 1) * 2 + (alt ? 1 : 0)]);
  assert(c.bits != 0);
  return c;
}

// ---------------------------------------------------------------------------
// Coder state

// How often each kind of item was coded, so that tests can show which paths
// their data reached.
struct Rar15Stats {
  uint32_t literals = 0, literalModeEntries = 0, literalModeMatches = 0, repeats = 0,
           repeatBits = 0, recentMatches = 0, shortMatches = 0, longMatches = 0, farMatches = 0,
           altSwitches = 0, set2Items = 0, longLengthForms[3] = {0, 0, 0};
  uint32_t finalFlagCount = 0, finalPadBits = 0;  // how the last file's stream ended
};

struct Rar15Coder {
  Rar15Stats stats;
  // In the 16-bit order tables the high byte is the symbol and the low byte its use count, sorted
  // with the highest count first. Place is the inverse, from symbol to position, and Next gives
  // the first position holding a count. UpdateOrder keeps the three in step.
  std::array<uint16_t, 256> litOrder{};
  std::array<uint8_t, 256> litNext{};
  std::array<uint8_t, 256> litPlace{};
  std::array<uint8_t, 256> shortDistOrder{};
  std::array<uint8_t, 256> shortDistPlace{};
  std::array<uint16_t, 256> longDistOrder{};
  std::array<uint8_t, 256> longDistNext{};
  std::array<uint8_t, 256> longDistPlace{};
  std::array<uint16_t, 256> flagOrder{};
  std::array<uint8_t, 256> flagNext{};
  std::array<uint8_t, 256> flagPlace{};
  // Running averages, scaled up by the shift they decay with. They choose the code table for the
  // next value.
  uint32_t litAverage = 0, longDistAverage = 0, shortLenAverage = 0, longLenAverage = 0;
  uint32_t nearDistScore = 0, nearDistLimit = 0;
  uint32_t literalWeight = 0, matchWeight = 0;
  uint32_t literalRun = 0, literalMode = 0;
  uint32_t flagBits = 0, flagCount = 0;
  uint32_t repeatCount = 0, altCodes = 0;
  uint32_t lastMatchDist = 0, lastMatchLength = 0;
  std::array<uint32_t, 4> recentDist{};
  uint32_t recentIndex = 0;
  std::vector<Code> pendingCodes;
  BitWriter out;
};

inline void RescaleOrder(std::array<uint16_t, 256>& t, std::array<uint8_t, 256>& n) {
  // The order is kept and only the counts become coarse: places 0..31 get 7, 32..63 get 6, down to
  // 0 for 224..255. Next then holds 32 for count 6 and 224 for count 0, while count 7 starts at 0.
  for (int k = 0; k < 256; ++k) t[k] = static_cast<uint16_t>((t[k] & 0xFF00) | (7 - (k / 32)));
  for (int c = 0; c < 256; ++c) n[c] = static_cast<uint8_t>(c <= 6 ? 32 * (7 - c) : 0);
}

inline void UpdateOrder(std::array<uint16_t, 256>& t, std::array<uint8_t, 256>& n,
                        std::array<uint8_t, 256>& place, int k, uint32_t limit) {
  uint32_t e = t[k];
  // The limit keeps the 1 added below from spilling into the symbol byte. The entry is read again
  // because rescaling changed its count.
  if ((e & 0xFF) > limit) {
    RescaleOrder(t, n);
    e = t[k];
  }
  // The symbol changes places with the first one of its count, so the table stays sorted without
  // moving the rest. Right after a rescale, k = 40 has count 6 and j = 32: the symbol goes to 32
  // with count 7, and the group of 6 now starts at 33.
  const int j = n[e & 0xFF];
  n[e & 0xFF] = static_cast<uint8_t>((j + 1) % 256);
  t[k] = t[j];
  t[j] = static_cast<uint16_t>(e + 1);
  place[(e + 1) >> 8] = static_cast<uint8_t>(j);
  place[t[k] >> 8] = static_cast<uint8_t>(k);
}

inline void ResetRar15Coder(Rar15Coder& c, bool full) {
  // This much starts afresh for each file; order tables, averages and recent distances carry on
  // unless full is set.
  c.literalMode = 0;
  c.flagBits = 0;
  c.flagCount = 0;
  c.repeatCount = 0;
  c.pendingCodes.clear();
  c.out = BitWriter{};
  if (!full) return;
  c.stats = Rar15Stats{};
  for (int k = 0; k < 256; ++k) {
    c.litOrder[k] = static_cast<uint16_t>(k << 8);
    c.litPlace[k] = static_cast<uint8_t>(k);
    c.shortDistOrder[k] = static_cast<uint8_t>(k);
    c.shortDistPlace[k] = static_cast<uint8_t>(k);
    c.longDistOrder[k] = static_cast<uint16_t>(k << 8);
    c.longDistPlace[k] = static_cast<uint8_t>(k);
    c.flagOrder[k] = static_cast<uint16_t>(((256 - k) % 256) << 8);
    c.flagPlace[k] = static_cast<uint8_t>((256 - k) % 256);
  }
  c.litNext.fill(0);
  c.flagNext.fill(0);
  RescaleOrder(c.longDistOrder, c.longDistNext);
  c.litAverage = 0x3500;
  c.longDistAverage = c.shortLenAverage = c.longLenAverage = 0;
  c.nearDistScore = 0;
  c.nearDistLimit = 0x2001;
  c.literalWeight = c.matchWeight = 0x80;
  c.literalRun = 0;
  c.altCodes = 0;
  c.lastMatchDist = c.lastMatchLength = 0;
  c.recentDist.fill(0);
  c.recentIndex = 0;
}

// ---------------------------------------------------------------------------
// Flag bits and the pending queue

inline void QueueCode(Rar15Coder& c, Code code) {
  // An item's codes wait here because the flags byte that announces them must precede them in the
  // stream, and it is complete only after eight flag bits.
  c.pendingCodes.push_back(code);
  assert(c.pendingCodes.size() <= 54);
}
inline void QueueBits(Rar15Coder& c, uint32_t value, uint32_t n) {
  QueueCode(c, Code{static_cast<uint16_t>(value), static_cast<uint8_t>(n)});
}

inline void FlushQueue(Rar15Coder& c) {
  for (const Code& code : c.pendingCodes) PutBits(c.out, code.bits, code.value);
  c.pendingCodes.clear();
}

inline void CodeFlagsByte(Rar15Coder& c) {
  // Takes the oldest eight bits: with 9 collected, the newest stays for the next byte. The code
  // goes straight to out, ahead of the queue.
  c.flagCount -= 8;
  const uint32_t b = (c.flagBits >> c.flagCount) & 0xFF;
  const int k = c.flagPlace[b];
  const Code code = P(2)[k];
  PutBits(c.out, code.bits, code.value);
  UpdateOrder(c.flagOrder, c.flagNext, c.flagPlace, k, 0xFE);
}

// Answers true when the caller must flush the queue after the item's codes.
inline bool PutFlagBits(Rar15Coder& c, uint32_t value, uint32_t n) {
  // A count of exactly 8 means this item's flags end the byte, so its codes belong before the next
  // one. At 9 the item's second bit opens the next byte: the codes of earlier items go out now,
  // and this item's wait.
  c.flagBits = (c.flagBits << n) | value;
  c.flagCount += n;
  if (c.flagCount < 8) return false;
  CodeFlagsByte(c);
  if (c.flagCount == 0) return true;
  FlushQueue(c);
  return false;
}

enum class Kind { literal, longMatch, shortItem };

inline bool PutItemFlags(Rar15Coder& c, Kind kind) {
  // The kind with the greater weight gets the flag 1, the other 01, and short items 00. The
  // weights must be those from before the item, so this runs ahead of CodeLiteral and
  // CodeLongMatch.
  const bool matchesLead = c.matchWeight > c.literalWeight;
  switch (kind) {
    case Kind::literal: return matchesLead ? PutFlagBits(c, 1, 2) : PutFlagBits(c, 1, 1);
    case Kind::longMatch: return matchesLead ? PutFlagBits(c, 1, 1) : PutFlagBits(c, 1, 2);
    case Kind::shortItem: return PutFlagBits(c, 0, 2);
  }
  return false;
}

inline int SetInForce(const Rar15Coder& c) { return c.shortLenAverage < 37 ? 1 : 2; }

inline void QueueShort(Rar15Coder& c, int index) {
  // The set and the alternative switch are read as they stand, so callers queue the code before
  // they change shortLenAverage or altCodes.
  if (SetInForce(c) == 2) ++c.stats.set2Items;
  QueueCode(c, ShortCode(SetInForce(c), c.altCodes != 0, index));
}

inline void PushDist(Rar15Coder& c, uint32_t d) {
  c.recentDist[c.recentIndex] = d;
  c.recentIndex = (c.recentIndex + 1) % 4;
}

// ---------------------------------------------------------------------------
// Items

inline void CodeLiteralPlace(Rar15Coder& c, int k) {
  const uint32_t a = c.litAverage;
  const int table = a >= 0x7600 ? 4 : a >= 0x5E00 ? 3 : a >= 0x3600 ? 2 : a >= 0xE00 ? 1 : 0;
  QueueCode(c, P(table).at(static_cast<size_t>(k)));
}

inline void CodeLiteral(Rar15Coder& c, uint32_t b) {
  const int k = c.litPlace[b];
  if (c.literalMode) {
    CodeLiteralPlace(c, k + 1);
  } else {
    CodeLiteralPlace(c, k);
    // literalRun counts the earlier literals. The switch waits until this item's flag has filled a
    // flags byte, since literal mode writes no flags and the queue is emptied right after.
    if (c.literalRun >= 16 && c.flagCount == 0) {
      c.literalMode = 1;
      ++c.stats.literalModeEntries;
    }
    c.literalRun += 1;
  }
  // A steady place k holds the average near 256 * k: at 0x3500, k = 53 adds 53 and takes away 53.
  c.litAverage = c.litAverage + k - ((c.litAverage + k) >> 8);
  c.literalWeight += 16;
  if (c.literalWeight > 0xFF) {
    c.literalWeight = 0x90;
    c.matchWeight >>= 1;
  }
  UpdateOrder(c.litOrder, c.litNext, c.litPlace, k, 0xA0);
}

inline void CodeShortMatch(Rar15Coder& c, uint32_t d, uint32_t v) {
  assert(d >= 1 && d <= 256 && v <= 10);
  PushDist(c, d);
  c.lastMatchDist = d;
  c.lastMatchLength = v;
  c.literalRun = 0;
  // After two repeats, a short item opens with one bit that says whether it is yet another repeat;
  // 0 says no.
  if (c.repeatCount == 2) QueueBits(c, 0, 1);
  c.repeatCount = 0;
  QueueShort(c, static_cast<int>(v - 2));
  c.shortLenAverage = c.shortLenAverage + (v - 2) - ((c.shortLenAverage + v - 2) >> 4);
  const int k = c.shortDistPlace[d - 1];
  QueueCode(c, P(2)[k]);
  if (k > 0) {
    const uint8_t e = c.shortDistOrder[k - 1];
    c.shortDistOrder[k] = e;
    c.shortDistOrder[k - 1] = static_cast<uint8_t>(d - 1);
    c.shortDistPlace[d - 1] = static_cast<uint8_t>(k - 1);
    c.shortDistPlace[e] = static_cast<uint8_t>(k);
  }
}

inline void CodeLongMatch(Rar15Coder& c, uint32_t d, uint32_t v) {
  assert(d < 32768);
  PushDist(c, d);
  c.lastMatchDist = d;
  c.lastMatchLength = v;
  c.literalRun = 0;
  // Lengths that need no code here are taken off so that u starts at 0. Up to distance 256,
  // lengths to 10 are coded elsewhere, so length 11 gives 0; from nearDistLimit on, length 3 is
  // barred, so length 4 gives 0.
  const int ui = static_cast<int>(v) - 3 - (d >= c.nearDistLimit ? 1 : 0) - 8 * (d <= 256 ? 1 : 0);
  assert(ui >= 0 && ui <= 255);
  const uint32_t u = static_cast<uint32_t>(ui);
  c.matchWeight += 16;
  if (c.matchWeight > 0xFF) {
    c.matchWeight = 0x90;
    c.literalWeight >>= 1;
  }
  // Holds the value from before this match for the whole function, as the reader must choose by
  // the same one.
  const uint32_t A = c.longLenAverage;
  ++c.stats.longLengthForms[A >= 122 ? 2 : A >= 64 ? 1 : 0];
  if (A >= 122) {
    QueueCode(c, L2()[u]);
  } else if (A >= 64) {
    QueueCode(c, L1()[u]);
  } else if (u <= 7) {
    // This writes u zeros and a 1: u = 3 gives 0001. Larger values go as 16 bits, whose eight
    // leading zeros set them apart.
    QueueBits(c, 1, u + 1);
  } else {
    QueueBits(c, u, 16);
  }
  c.longLenAverage = (A + u) - ((A + u) >> 5);
  const int k = c.longDistPlace[d >> 7];
  const uint32_t lda = c.longDistAverage;
  QueueCode(c, P(lda >= 0x2900 ? 2 : lda >= 0x700 ? 1 : 0)[k]);
  QueueBits(c, d & 0x7F, 7);
  const uint32_t s = c.nearDistScore;
  // A u of 1 or 4 leaves the score alone. A raise is capped, for 255 + 1 becomes 256 - 1 = 255,
  // and a lowering stops at 0.
  if (u == 1 || u == 4) {
  } else if (u == 0 && d <= c.nearDistLimit) {
    c.nearDistScore = (s + 1) - ((s + 1) >> 8);
  } else if (s > 0) {
    c.nearDistScore = s - 1;
  }
  c.nearDistLimit = (s > 0xB0 || (c.litAverage >= 0x2A00 && A < 64)) ? 0x7F00 : 0x2001;
  c.longDistAverage = c.longDistAverage + k - ((c.longDistAverage + k) >> 8);
  UpdateOrder(c.longDistOrder, c.longDistNext, c.longDistPlace, k, 0xFE);
}

// Whether a match of length v at distance d may be coded now (the parser's
// distance rules).
inline bool IsCodableMatch(const Rar15Coder& c, uint32_t d, uint32_t v) {
  if (d < 1 || d > 65535 || v < 3 || v > 256) return false;
  // CodeLongMatch would get u = -1 for length 3 this far out, and far matches code v - 5, so they
  // need at least 5.
  if (v == 3 && d >= c.nearDistLimit) return false;
  if (v == 4 && d >= 32768) return false;
  return true;
}

// Distance 0: the literal byte v; otherwise a match of length v at distance d.
inline void EncodeItem(Rar15Coder& c, uint32_t d, uint32_t v) {
  if (c.literalMode) {
    if (d == 0) {
      CodeLiteral(c, v);
      FlushQueue(c);
      return;
    }
    // Such a match stays in literal mode: place 0, a 0 bit, a length bit, then the distance.
    // Distance 100 gives 3 through P(2) and 4 in the last 5 bits. The averages, the recent
    // distances and the last match are left as they were.
    if (d <= 8191 && (v == 3 || v == 4)) {
      ++c.stats.literalModeMatches;
      CodeLiteralPlace(c, 0);
      FlushQueue(c);
      PutBits(c.out, 1, 0);
      PutBits(c.out, 1, v - 3);
      const Code hi = P(2)[d >> 5];
      PutBits(c.out, hi.bits, hi.value);
      PutBits(c.out, 5, d & 31);
      return;
    }
    // Other matches leave the mode with place 0 and a 1 bit, then go on below as normal items that
    // start a new flags byte.
    CodeLiteralPlace(c, 0);
    FlushQueue(c);
    PutBits(c.out, 1, 1);
    c.literalMode = 0;
    c.literalRun = 0;
  }

  assert(d == 0 || IsCodableMatch(c, d, v));
  bool flush = false;
  if (d == 0) {
    ++c.stats.literals;
    flush = PutItemFlags(c, Kind::literal);
    CodeLiteral(c, v);
  } else if (d == c.lastMatchDist && v == c.lastMatchLength) {
    flush = PutItemFlags(c, Kind::shortItem);
    c.literalRun = 0;
    ++c.stats.repeats;
    // The first two repeats cost a short code each; after that the single bit is enough. Literals
    // and long matches in between do not reset repeatCount.
    if (c.repeatCount == 2) {
      ++c.stats.repeatBits;
      QueueBits(c, 1, 1);
    } else {
      c.repeatCount += 1;
      QueueShort(c, 9);
    }
  } else {
    int a = 0;
    for (int back = 1; back <= 4; ++back) {
      if (c.recentDist[(c.recentIndex + 4 - back) % 4] == d) {
        a = back;
        break;
      }
    }
    const int u = static_cast<int>(v) - 2 - (d > 256 ? 1 : 0) - (d >= c.nearDistLimit ? 1 : 0);
    if (a != 0 && u >= 0 && u <= 253 && d != c.nearDistLimit) {
      ++c.stats.recentMatches;
      flush = PutItemFlags(c, Kind::shortItem);
      c.lastMatchDist = d;
      c.lastMatchLength = v;
      PushDist(c, d);
      c.literalRun = 0;
      if (c.repeatCount == 2) QueueBits(c, 0, 1);
      c.repeatCount = 0;
      QueueShort(c, 9 + a);
      QueueCode(c, L1()[static_cast<size_t>(u)]);
    } else if (v <= 10 && d <= 256) {
      ++c.stats.shortMatches;
      flush = PutItemFlags(c, Kind::shortItem);
      CodeShortMatch(c, d, v);
    } else if (d >= 32768) {
      // Index 14 has no code before the switch, so the first far match of a chain sends an item of
      // its own ahead. If that item completes a flags byte, its codes must go out before the next
      // item's flags.
      if (c.altCodes == 0) {
        const bool f = PutItemFlags(c, Kind::shortItem);
        c.literalRun = 0;
        if (c.repeatCount == 2) QueueBits(c, 0, 1);
        c.repeatCount = 0;
        QueueShort(c, 10);
        QueueCode(c, L1()[255]);
        c.altCodes = 1;
        ++c.stats.altSwitches;
        if (f) FlushQueue(c);
      }
      ++c.stats.farMatches;
      c.lastMatchDist = d;
      c.lastMatchLength = v;
      flush = PutItemFlags(c, Kind::shortItem);
      c.literalRun = 0;
      if (c.repeatCount == 2) QueueBits(c, 0, 1);
      c.repeatCount = 0;
      QueueShort(c, 14);
      QueueCode(c, L2()[v - 5]);
      // The top bit is implied by the far form: distance 40000 goes as 7232.
      QueueBits(c, d & 0x7FFF, 15);
    } else {
      ++c.stats.longMatches;
      flush = PutItemFlags(c, Kind::longMatch);
      CodeLongMatch(c, d, v);
    }
  }
  if (flush) FlushQueue(c);
}

// Ends the file's stream and answers its packed bytes.
inline std::vector<uint8_t> FinishRar15Stream(Rar15Coder& c) {
  c.stats.finalFlagCount = c.flagCount;
  if (c.flagCount > 0) {
    // Zero bits fill up the last flags byte so that the codes waiting for it can go out; 3 bits
    // are moved up by 5. With no flag bits left the queue is already empty.
    c.flagBits <<= (8 - c.flagCount);
    c.flagCount = 8;
    CodeFlagsByte(c);
    FlushQueue(c);
  }
  c.stats.finalPadBits = c.out.free % 8;
  FinishOutput(c.out);
  std::vector<uint8_t> bytes;
  bytes.swap(c.out.bytes);
  return bytes;
}

// ---------------------------------------------------------------------------
// Parser: hash chains over the whole chain's data, a greedy choice with one
// step of lazy evaluation, and the distance rules of IsCodableMatch.

struct Rar15Chain {
  Rar15Coder coder;
  std::vector<uint8_t> history;      // every byte of the chain so far
  std::vector<int32_t> head;         // last position of each 3-byte hash
  std::vector<int32_t> prev;         // previous position with the same hash
  bool started = false;
  int chainDepth = 48;
};

inline uint32_t Hash3(const std::vector<uint8_t>& h, size_t p) {
  // The result stays below 65536, the size of head. It reads p + 2, so callers check p + 3 against
  // the end first.
  return ((uint32_t{h[p]} & 0x0F) << 12) ^ (uint32_t{h[p + 1]} << 6) ^ h[p + 2];
}

struct Match {
  uint32_t distance = 0;
  uint32_t length = 0;
};

inline Match FindMatch(const Rar15Chain& ch, size_t p, size_t end) {
  Match best;
  if (p + 3 > end) return best;
  const size_t maxLen = std::min<size_t>(256, end - p);
  int32_t cand = ch.head[Hash3(ch.history, p)];
  // The chain runs from newest to oldest, so distances grow and the first one over 65535 ends the
  // search. Equal lengths keep the nearer match, as only a longer one replaces it.
  for (int depth = 0; cand >= 0 && depth < ch.chainDepth; ++depth) {
    const size_t d = p - static_cast<size_t>(cand);
    if (d > 65535) break;
    size_t len = 0;
    while (len < maxLen && ch.history[static_cast<size_t>(cand) + len] == ch.history[p + len]) ++len;
    if (len > best.length && IsCodableMatch(ch.coder, static_cast<uint32_t>(d), static_cast<uint32_t>(len)))
      best = Match{static_cast<uint32_t>(d), static_cast<uint32_t>(len)};
    cand = ch.prev[static_cast<size_t>(cand)];
  }
  return best;
}

inline void InsertPosition(Rar15Chain& ch, size_t p, size_t end) {
  // The last two positions of a file lack three bytes and stay out of the chains, even once the
  // next file follows.
  if (p + 3 > end) return;
  const uint32_t h = Hash3(ch.history, p);
  ch.prev[p] = ch.head[h];
  ch.head[h] = static_cast<int32_t>(p);
}

// Compresses one file of the chain: a full reset for its first file, a
// per-file reset for the others. Answers the file's packed bytes.
inline std::vector<uint8_t> CompressRar15(Rar15Chain& ch, const std::vector<uint8_t>& data) {
  ResetRar15Coder(ch.coder, !ch.started);
  if (!ch.started) {
    ch.history.clear();
    ch.head.assign(65536, -1);
    ch.prev.clear();
    ch.started = true;
  }
  const size_t start = ch.history.size();
  ch.history.insert(ch.history.end(), data.begin(), data.end());
  ch.prev.resize(ch.history.size(), -1);
  const size_t end = ch.history.size();
  size_t p = start;
  while (p < end) {
    Match m = FindMatch(ch, p, end);
    // Looks one byte ahead for a match at least 2 longer: 5 here gives way to 7 there. The literal
    // coded in between leaves that match codable, because it does not move nearDistLimit.
    if (m.length >= 3 && m.length < 32 && p + 1 < end) {
      InsertPosition(ch, p, end);
      const Match next = FindMatch(ch, p + 1, end);
      if (next.length > m.length + 1) {
        EncodeItem(ch.coder, 0, ch.history[p]);
        ++p;
        InsertPosition(ch, p, end);
        m = next;
      }
    } else {
      InsertPosition(ch, p, end);
    }
    if (m.length >= 3) {
      EncodeItem(ch.coder, m.distance, m.length);
      // Position p is in the chains already, so this starts at 1 and no position goes in twice.
      for (size_t i = 1; i < m.length; ++i) InsertPosition(ch, p + i, end);
      p += m.length;
    } else {
      EncodeItem(ch.coder, 0, ch.history[p]);
      ++p;
    }
  }
  return FinishRar15Stream(ch.coder);
}

}  // namespace rar15_test
