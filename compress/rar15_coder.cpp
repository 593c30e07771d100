#include "compress/rar15_coder.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "compress/output.h"
#include "interface/chain_seed.h"


namespace {

// A canonical code from the number of codes of each length 1..12: codes in
// order of length and, within a length, of symbol.
template <size_t N>
constexpr std::array<Rar15Code, N> CanonicalCodes(const std::array<int, 12>& counts) {
  std::array<Rar15Code, N> codes{};
  uint32_t code = 0;
  size_t symbol = 0;
  for (int n = 1; n <= 12; n++) {
    code *= 2;
    for (int i = 0; i < counts[static_cast<size_t>(n - 1)]; i++) {
      codes[symbol++] = Rar15Code{static_cast<uint16_t>(code), static_cast<uint8_t>(n)};
      code++;
    }
  }
  return codes;
}

constexpr auto kL1 = CanonicalCodes<256>({0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224});
constexpr auto kL2 = CanonicalCodes<256>({0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220});
constexpr std::array<std::array<Rar15Code, 257>, 5> kP = {
    CanonicalCodes<257>({0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224}),
    CanonicalCodes<257>({0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130}),
    CanonicalCodes<257>({0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0}),
    CanonicalCodes<257>({0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0}),
    CanonicalCodes<257>({0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0})};
constexpr const std::array<Rar15Code, 257>& kP2 = kP[2];

constexpr Rar15Code Bits(const char* s) {
  Rar15Code c{0, 0};
  for (; *s != '\0'; s++) {
    c.value = static_cast<uint16_t>(c.value * 2 + (*s == '1' ? 1 : 0));
    c.bits++;
  }
  return c;
}

// Short codes by [set 1 normal, set 1 alternative, set 2 normal, set 2
// alternative][index]: 0..8 lengths 2..10 at a short distance, 9 repeat,
// 10..13 the recent distances, 14 a distance of 32768 or more. In the normal
// forms 101 is a prefix of 1011, so index 14 exists only in the alternative.
constexpr int kRepeatIndex = 9;
constexpr int kRecentIndex = 10;
constexpr int kFarIndex = 14;
constexpr const char* kShortText[15][4] = {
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

constexpr std::array<std::array<Rar15Code, 15>, 4> MakeShortCodes() {
  std::array<std::array<Rar15Code, 15>, 4> t{};
  for (size_t form = 0; form < 4; form++)
    for (size_t i = 0; i < 15; i++) t[form][i] = Bits(kShortText[i][form]);
  return t;
}
constexpr auto kShortCodes = MakeShortCodes();

// The switch to the alternative codes: index 10 with the L1 value 255.
constexpr uint32_t kSwitchLength = 255;
constexpr uint32_t kFarDistance = 32768;

void Queue(Encoder& enc, Rar15Code code) {
  Rar15CoderState& c = enc.rar15;
  c.pendingCodes[c.pendingCount++] = code;
}
void QueueBits(Encoder& enc, uint32_t value, int bits) { Queue(enc, Rar15Code{static_cast<uint16_t>(value), static_cast<uint8_t>(bits)}); }

void Put(Encoder& enc, Rar15Code code) { PutBits(enc, code.bits, code.value); }

void Put(BitSink& sink, Rar15Code code) { sink.Put(code.bits, code.value); }

void FlushQueue(Rar15CoderState& c, BitSink& sink) {
  for (int32_t i = 0; i < c.pendingCount; i++) Put(sink, c.pendingCodes[i]);
  c.pendingCount = 0;
}

void FlushQueue(Encoder& enc) {
  if (enc.rar15.pendingCount == 0) return;
  BitSink sink(enc);
  FlushQueue(enc.rar15, sink);
  sink.Close();
}

void RescaleOrder(uint16_t* order, uint8_t* next) {
  for (int k = 0; k < 256; k++) order[k] = static_cast<uint16_t>((order[k] & 0xFF00) | (7 - k / 32));
  for (int n = 0; n < 256; n++) next[n] = static_cast<uint8_t>(n < 7 ? 32 * (7 - n) : 0);
}

// The value just coded at place k moves to the first place of its counter
// class, and the entry that stood there takes its old place.
void UpdateOrder(uint16_t* order, uint8_t* next, uint8_t* place, uint32_t k, uint32_t limit) {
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

void CodeFlagsByte(Rar15CoderState& c, BitSink& sink) {
  c.flagCount -= 8;
  const uint32_t b = (c.flagBits >> c.flagCount) & 0xFF;
  const uint32_t k = c.flagPlace[b];
  Put(sink, kP2[k]);
  UpdateOrder(c.flagOrder, c.flagNext, c.flagPlace, k, 0xFE);
}

// True when the item's flag bits completed a flags byte exactly: its codes,
// once queued, go out behind that byte. With one bit left over for the next
// flags byte only the earlier items go out now.
bool PutFlagBits(Encoder& enc, uint32_t value, uint32_t n) {
  Rar15CoderState& c = enc.rar15;
  c.flagBits = (c.flagBits << n) | value;
  c.flagCount += n;
  if (c.flagCount < 8) return false;
  BitSink sink(enc);
  CodeFlagsByte(c, sink);
  const bool exact = c.flagCount == 0;
  if (!exact) FlushQueue(c, sink);
  sink.Close();
  return exact;
}

// The kind that leads gets the one-bit flag.
bool PutLiteralFlags(Encoder& enc) { return enc.rar15.matchWeight > enc.rar15.literalWeight ? PutFlagBits(enc, 1, 2) : PutFlagBits(enc, 1, 1); }
bool PutLongMatchFlags(Encoder& enc) { return enc.rar15.matchWeight > enc.rar15.literalWeight ? PutFlagBits(enc, 1, 1) : PutFlagBits(enc, 1, 2); }
bool PutShortItemFlags(Encoder& enc) { return PutFlagBits(enc, 0, 2); }

int ShortForm(Encoder& enc) { return (enc.rar15.shortLenAverage < 37 ? 0 : 2) + (enc.rar15.altCodes != 0 ? 1 : 0); }

void QueueShort(Encoder& enc, int index) {
  Rar15CoderState& c = enc.rar15;
  if (c.shortLenAverage >= 37) c.counts.set2Items++;
  Queue(enc, kShortCodes[static_cast<size_t>(ShortForm(enc))][static_cast<size_t>(index)]);
}

// A short-code item after two repeats tells the decoder that no third one follows.
void EndRepeats(Encoder& enc) {
  Rar15CoderState& c = enc.rar15;
  if (c.repeatCount == 2) QueueBits(enc, 0, 1);
  c.repeatCount = 0;
}

void PushDistance(Encoder& enc, uint32_t d) {
  Rar15CoderState& c = enc.rar15;
  c.recentDist[c.recentIndex] = d;
  c.recentIndex = (c.recentIndex + 1) & 3;
}

void CodeLiteralPlace(Encoder& enc, uint32_t k) {
  Rar15CoderState& c = enc.rar15;
  const uint32_t a = c.litAverage;
  const size_t table = a >= 0x7600 ? 4 : a >= 0x5E00 ? 3 : a >= 0x3600 ? 2 : a >= 0xE00 ? 1 : 0;
  Queue(enc, kP[table][k]);
}

void CodeLiteral(Encoder& enc, uint32_t b) {
  Rar15CoderState& c = enc.rar15;
  const uint32_t k = c.litPlace[b];
  if (c.literalMode != 0) {
    CodeLiteralPlace(enc, k + 1);  // symbol 0 is the escape
  } else {
    CodeLiteralPlace(enc, k);
    if (c.literalRun >= 16 && c.flagCount == 0) {
      c.literalMode = 1;
      c.counts.literalModeEntries++;
    }
    c.literalRun++;
  }
  c.litAverage = c.litAverage + k - ((c.litAverage + k) >> 8);
  c.literalWeight += 16;
  if (c.literalWeight > 0xFF) {
    c.literalWeight = 0x90;
    c.matchWeight >>= 1;
  }
  UpdateOrder(c.litOrder, c.litNext, c.litPlace, k, 0xA0);
}

void CodeShortMatch(Encoder& enc, uint32_t d, uint32_t v) {
  Rar15CoderState& c = enc.rar15;
  PushDistance(enc, d);
  c.lastMatchDist = d;
  c.lastMatchLength = v;
  c.literalRun = 0;
  EndRepeats(enc);
  QueueShort(enc, static_cast<int>(v - 2));
  c.shortLenAverage = c.shortLenAverage + (v - 2) - ((c.shortLenAverage + v - 2) >> 4);
  const uint32_t k = c.shortDistPlace[d - 1];
  Queue(enc, kP2[k]);
  if (k > 0) {
    const uint8_t e = c.shortDistOrder[k - 1];
    c.shortDistOrder[k] = e;
    c.shortDistOrder[k - 1] = static_cast<uint8_t>(d - 1);
    c.shortDistPlace[d - 1] = static_cast<uint8_t>(k - 1);
    c.shortDistPlace[e] = static_cast<uint8_t>(k);
  }
}

// The near-distance limit that a long match sets, from a score and the
// averages as they stand before the match.
uint32_t NextNearDistLimit(uint32_t score, const Rar15CoderState& c) {
  return (score > 0xB0 || (c.litAverage >= 0x2A00 && c.longLenAverage < 64)) ? 0x7F00 : 0x2001;
}

// The score after a long match of length code u at distance d, the
// distance tested against limit: up for the shortest code within it, down
// for every other code but 1 and 4.
uint32_t StepNearScore(uint32_t s, uint32_t u, uint32_t d, uint32_t limit) {
  if (u == 1 || u == 4) return s;
  if (u == 0 && d <= limit) return (s + 1) - ((s + 1) >> 8);
  return s > 0 ? s - 1 : 0;
}

// The length code of a long match: v less 3, less one at or beyond the near
// limit, less 8 within 256 bytes.
uint32_t LongLengthCode(const Rar15CoderState& c, uint32_t d, uint32_t v) {
  return v - 3 - (d >= c.nearDistLimit ? 1 : 0) - (d <= 256 ? 8 : 0);
}

void CodeLongMatch(Encoder& enc, uint32_t d, uint32_t v) {
  Rar15CoderState& c = enc.rar15;
  PushDistance(enc, d);
  c.lastMatchDist = d;
  c.lastMatchLength = v;
  c.literalRun = 0;
  const uint32_t u = LongLengthCode(c, d, v);
  const uint32_t nextLimit = NextNearDistLimit(c.nearDistScore, c);
  // The same step as a reader that tests the distance against the limit
  // this match sets.
  const uint32_t lateLimit = NextNearDistLimit(c.lateScore, c);
  if (v == 3 && d > 8192) c.counts.wideThreeByteMatches++;
  c.matchWeight += 16;
  if (c.matchWeight > 0xFF) {
    c.matchWeight = 0x90;
    c.literalWeight >>= 1;
  }
  const uint32_t a = c.longLenAverage;
  if (a >= 122) {
    Queue(enc, kL2[u]);
    c.counts.longLengthForms[2]++;
  } else if (a >= 64) {
    Queue(enc, kL1[u]);
    c.counts.longLengthForms[1]++;
  } else {
    if (u <= 7)
      QueueBits(enc, 1, static_cast<int>(u + 1));
    else
      QueueBits(enc, u, 16);
    c.counts.longLengthForms[0]++;
  }
  c.longLenAverage = (a + u) - ((a + u) >> 5);
  const uint32_t k = c.longDistPlace[d >> 7];
  const uint32_t lda = c.longDistAverage;
  Queue(enc, kP[lda >= 0x2900 ? 2 : lda >= 0x700 ? 1 : 0][k]);
  QueueBits(enc, d & 0x7F, 7);
  c.nearDistScore = StepNearScore(c.nearDistScore, u, d, c.nearDistLimit);
  c.nearDistLimit = nextLimit;
  c.lateScore = StepNearScore(c.lateScore, u, d, lateLimit);
  c.lateLimit = lateLimit;
  c.longDistAverage = c.longDistAverage + k - ((c.longDistAverage + k) >> 8);
  UpdateOrder(c.longDistOrder, c.longDistNext, c.longDistPlace, k, 0xFE);
}

// A near 3- or 4-byte match keeps literal mode and touches no other state.
constexpr bool IsLiteralModeMatch(uint32_t d, uint32_t v) { return d <= 8191 && (v == 3 || v == 4); }

// Literal mode: items without flag bits. Answers true when the item is done.
bool EncodeInLiteralMode(Encoder& enc, uint32_t d, uint32_t v) {
  Rar15CoderState& c = enc.rar15;
  if (d == 0) {
    CodeLiteral(enc, v);
    FlushQueue(enc);
    return true;
  }
  CodeLiteralPlace(enc, 0);  // the escape
  FlushQueue(enc);
  if (IsLiteralModeMatch(d, v)) {
    c.counts.literalModeMatches++;
    PutBits(enc, 1, 0);
    PutBits(enc, 1, v - 3);
    Put(enc, kP2[d >> 5]);
    PutBits(enc, 5, d & 31);
    return true;
  }
  PutBits(enc, 1, 1);
  c.literalMode = 0;
  c.literalRun = 0;
  return false;
}

// Index 1..4 of d among the recent distances (1 the newest), 0 when absent.
int RecentAge(const Rar15CoderState& c, uint32_t d) {
  for (int age = 1; age <= 4; age++)
    if (c.recentDist[(c.recentIndex - static_cast<uint32_t>(age)) & 3] == d) return age;
  return 0;
}

// How normal mode codes a match, in the order of the rules: the first that
// fits.
enum class MatchForm { repeat, recent, shortMatch, far, longMatch };
struct MatchRoute {
  MatchForm form;
  int age;     // recent: 1..4
  int32_t u;   // recent: the L1 value
};

MatchRoute RouteMatch(const Rar15CoderState& c, uint32_t d, uint32_t v) {
  if (d == c.lastMatchDist && v == c.lastMatchLength) return {MatchForm::repeat, 0, 0};
  const int age = RecentAge(c, d);
  const int32_t u = static_cast<int32_t>(v) - 2 - (d > 256 ? 1 : 0) - (d >= c.nearDistLimit ? 1 : 0);
  if (age != 0 && u >= 0 && u <= 253 && d != c.nearDistLimit) return {MatchForm::recent, age, u};
  if (v <= 10 && d <= 256) return {MatchForm::shortMatch, 0, 0};
  if (d >= kFarDistance) return {MatchForm::far, 0, 0};
  return {MatchForm::longMatch, 0, 0};
}

}  // namespace

void ResetRar15Coder(Encoder& enc, Rar15Reset mode) {
  Rar15CoderState& c = enc.rar15;
  c.literalMode = 0;
  c.flagBits = 0;
  c.flagCount = 0;
  c.repeatCount = 0;
  c.pendingCount = 0;
  if (mode == Rar15Reset::perFile) return;
  for (int k = 0; k < 256; k++) {
    c.litOrder[k] = static_cast<uint16_t>(k << 8);
    c.litPlace[k] = static_cast<uint8_t>(k);
    c.litNext[k] = 0;
    c.shortDistOrder[k] = static_cast<uint8_t>(k);
    c.shortDistPlace[k] = static_cast<uint8_t>(k);
    c.longDistOrder[k] = static_cast<uint16_t>(k << 8);
    c.longDistPlace[k] = static_cast<uint8_t>(k);
    c.flagOrder[k] = static_cast<uint16_t>(((256 - k) & 0xFF) << 8);
    c.flagPlace[k] = static_cast<uint8_t>((256 - k) & 0xFF);
    c.flagNext[k] = 0;
  }
  RescaleOrder(c.longDistOrder, c.longDistNext);
  c.litAverage = 0x3500;
  c.longDistAverage = 0;
  c.shortLenAverage = 0;
  c.longLenAverage = 0;
  c.nearDistScore = 0;
  c.nearDistLimit = 0x2001;
  c.lateScore = 0;
  c.lateLimit = 0x2001;
  c.literalWeight = 0x80;
  c.matchWeight = 0x80;
  c.literalRun = 0;
  c.altCodes = 0;
  c.lastMatchDist = 0;
  c.lastMatchLength = 0;
  for (uint32_t& d : c.recentDist) d = 0;
  c.recentIndex = 0;
  c.counts = Rar15Counts{};
}

void SeedRar15Coder(Encoder& enc, const ChainSeed15& seed) {
  Rar15CoderState& c = enc.rar15;
  std::memcpy(c.litOrder, seed.litOrder, sizeof c.litOrder);
  std::memcpy(c.litNext, seed.litNext, sizeof c.litNext);
  std::memcpy(c.litPlace, seed.litPlace, sizeof c.litPlace);
  std::memcpy(c.shortDistOrder, seed.shortDistOrder, sizeof c.shortDistOrder);
  std::memcpy(c.shortDistPlace, seed.shortDistPlace, sizeof c.shortDistPlace);
  std::memcpy(c.longDistOrder, seed.longDistOrder, sizeof c.longDistOrder);
  std::memcpy(c.longDistNext, seed.longDistNext, sizeof c.longDistNext);
  std::memcpy(c.longDistPlace, seed.longDistPlace, sizeof c.longDistPlace);
  std::memcpy(c.flagOrder, seed.flagOrder, sizeof c.flagOrder);
  std::memcpy(c.flagNext, seed.flagNext, sizeof c.flagNext);
  std::memcpy(c.flagPlace, seed.flagPlace, sizeof c.flagPlace);
  c.litAverage = seed.litAverage;
  c.longDistAverage = seed.longDistAverage;
  c.shortLenAverage = seed.shortLenAverage;
  c.longLenAverage = seed.longLenAverage;
  c.nearDistScore = seed.nearDistScore;
  c.nearDistLimit = seed.nearDistLimit;
  c.lateScore = seed.lateScore;
  c.lateLimit = seed.lateLimit;
  c.literalWeight = seed.literalWeight;
  c.matchWeight = seed.matchWeight;
  c.literalRun = seed.literalRun;
  c.altCodes = seed.altCodes;
  c.lastMatchDist = seed.lastMatchDist;
  c.lastMatchLength = seed.lastMatchLength;
  for (int i = 0; i < 4; i++) c.recentDist[i] = seed.recentDist[i];
  c.recentIndex = seed.recentIndex;
  // What a new file of the chain clears anyway.
  c.literalMode = 0;
  c.flagBits = 0;
  c.flagCount = 0;
  c.repeatCount = 0;
  c.pendingCount = 0;
}

void EncodeItem(Encoder& enc, uint32_t d, uint32_t v) {
  Rar15CoderState& c = enc.rar15;
  if (c.literalMode != 0 && EncodeInLiteralMode(enc, d, v)) return;

  bool flush = false;
  if (d == 0) {
    c.counts.literals++;
    flush = PutLiteralFlags(enc);
    CodeLiteral(enc, v);
    if (flush) FlushQueue(enc);
    return;
  }
  const MatchRoute route = RouteMatch(c, d, v);
  switch (route.form) {
    case MatchForm::repeat:
      c.counts.repeats++;
      flush = PutShortItemFlags(enc);
      c.literalRun = 0;
      if (c.repeatCount == 2) {
        c.counts.repeatBits++;
        QueueBits(enc, 1, 1);
      } else {
        c.repeatCount++;
        QueueShort(enc, kRepeatIndex);
      }
      break;
    case MatchForm::recent:
      c.counts.recentMatches++;
      flush = PutShortItemFlags(enc);
      c.lastMatchDist = d;
      c.lastMatchLength = v;
      PushDistance(enc, d);
      c.literalRun = 0;
      EndRepeats(enc);
      QueueShort(enc, kRecentIndex - 1 + route.age);
      Queue(enc, kL1[static_cast<size_t>(route.u)]);
      break;
    case MatchForm::shortMatch:
      c.counts.shortMatches++;
      flush = PutShortItemFlags(enc);
      CodeShortMatch(enc, d, v);
      break;
    case MatchForm::far:
      if (c.altCodes == 0) {
        c.counts.altSwitches++;
        const bool switchFlush = PutShortItemFlags(enc);
        c.literalRun = 0;
        EndRepeats(enc);
        QueueShort(enc, kRecentIndex);
        Queue(enc, kL1[kSwitchLength]);
        c.altCodes = 1;
        if (switchFlush) FlushQueue(enc);
      }
      c.counts.farMatches++;
      c.lastMatchDist = d;
      c.lastMatchLength = v;
      flush = PutShortItemFlags(enc);
      c.literalRun = 0;
      EndRepeats(enc);
      QueueShort(enc, kFarIndex);
      Queue(enc, kL2[v - 5]);
      QueueBits(enc, d & 0x7FFF, 15);
      break;
    case MatchForm::longMatch:
      c.counts.longMatches++;
      flush = PutLongMatchFlags(enc);
      CodeLongMatch(enc, d, v);
      break;
  }
  if (flush) FlushQueue(enc);
}

bool IsAmbiguousMatch(const Encoder& enc, uint32_t d, uint32_t v) {
  const Rar15CoderState& c = enc.rar15;
  if (c.literalMode != 0 && IsLiteralModeMatch(d, v)) return false;
  const MatchForm form = RouteMatch(c, d, v).form;
  if (form != MatchForm::longMatch && form != MatchForm::recent) return false;
  return (d >= c.nearDistLimit) != (d >= c.lateLimit);
}

void FinishRar15Stream(Encoder& enc) {
  Rar15CoderState& c = enc.rar15;
  if (c.flagCount > 0) {
    c.flagBits <<= 8 - c.flagCount;
    c.flagCount = 8;
    BitSink sink(enc);
    CodeFlagsByte(c, sink);
    FlushQueue(c, sink);
    sink.Close();
  }
  // A zero byte after the last code: some readers fetch a byte beyond it.
  PutBits(enc, 8, 0);
  FinishOutput(enc);
}
