/*
 * Turns the parser's literals and matches into an adaptive bit stream in which flag bits, packed
 * eight to a byte, tell the kinds of item apart. EncodeItem picks a form for each item, adds its
 * flag bits and queues its codes; the queue is written once the flags byte that covers them has
 * gone out. Places, averages and recent distances change as items are coded, so codes must be
 * chosen from the state before the item adapts it. A stream begins with ResetRar15Coder or
 * SeedRar15Coder and ends with FinishRar15Stream.
 */
#include "compress/rar15_coder.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "compress/output.h"
#include "interface/chain_seed.h"


namespace {

using rar15::Model;

// A canonical code from the number of codes of each length 1..12: codes in
// order of length and, within a length, of symbol.
template <size_t N>
constexpr std::array<Rar15Code, N> CanonicalCodes(const rar15::LengthCounts& counts) {
  // One code of length 1 and two of length 2 give 0, 10 and 11: the counter reaches 1 after the
  // first code and doubles to 2 for the next length. Symbols beyond the sum of the counts keep a
  // zero-length code.
  std::array<Rar15Code, N> codes{};
  uint32_t code = 0;
  size_t symbol = 0;
  for (size_t n = 1; n <= counts.size(); n++) {
    code *= 2;
    for (uint32_t i = 0; i < counts[n - 1]; i++) {
      codes[symbol++] = Rar15Code{static_cast<uint16_t>(code), static_cast<uint8_t>(n)};
      code++;
    }
  }
  return codes;
}

constexpr auto kL1 = CanonicalCodes<256>(rar15::kCountsL1);
constexpr auto kL2 = CanonicalCodes<256>(rar15::kCountsL2);
// There are 257 entries because literal mode shifts each place up by one to free symbol 0, so
// place 255 needs symbol 256.
constexpr std::array<std::array<Rar15Code, 257>, 5> kP = {
    CanonicalCodes<257>(rar15::kCountsP[0]), CanonicalCodes<257>(rar15::kCountsP[1]),
    CanonicalCodes<257>(rar15::kCountsP[2]), CanonicalCodes<257>(rar15::kCountsP[3]),
    CanonicalCodes<257>(rar15::kCountsP[4])};
constexpr const std::array<Rar15Code, 257>& kP2 = kP[2];

// The short codes by [form][index], as the bit writer takes them.
constexpr std::array<std::array<Rar15Code, rar15::kShortIndexCount>, 4> MakeShortCodes() {
  std::array<std::array<Rar15Code, rar15::kShortIndexCount>, 4> t{};
  for (size_t form = 0; form < t.size(); form++)
    for (size_t i = 0; i < rar15::kShortIndexCount; i++) {
      const rar15::ShortCode c = rar15::kShortSets[form][i];
      t[form][i] = Rar15Code{c.value, c.bits};
    }
  return t;
}
constexpr auto kShortCodes = MakeShortCodes();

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

void CodeFlagsByte(Rar15CoderState& c, BitSink& sink) {
  // With nine bits gathered the shift is 1: the oldest eight form the byte and the newest stays in
  // flagBits for the next one. The byte is coded by its place before UpdateOrder changes the
  // tables.
  c.flagCount -= 8;
  const uint32_t b = (c.flagBits >> c.flagCount) & 0xFF;
  const uint32_t k = c.flagPlace[b];
  Put(sink, kP2[k]);
  rar15::UpdateOrder(c.flagOrder, c.flagNext, c.flagPlace, k, rar15::kCounterLimit);
}

// True when the item's flag bits completed a flags byte exactly: its codes,
// once queued, go out behind that byte. With one bit left over for the next
// flags byte only the earlier items go out now.
bool PutFlagBits(Encoder& enc, uint32_t value, uint32_t n) {
  Rar15CoderState& c = enc.rar15;
  // Call this before queueing the item's own codes, or the flush below would send them too early.
  // An item adds at most two bits: 6 + 2 or 7 + 1 ends exactly at 8, while 7 + 2 leaves one bit
  // over, and the item's codes then wait for the next flags byte.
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
// Literals and long matches swap the flags 1 and 01 according to the weights, which leaves 00 for
// short items in either case.
bool PutLongMatchFlags(Encoder& enc) { return enc.rar15.matchWeight > enc.rar15.literalWeight ? PutFlagBits(enc, 1, 1) : PutFlagBits(enc, 1, 2); }
bool PutShortItemFlags(Encoder& enc) { return PutFlagBits(enc, 0, 2); }

void QueueShort(Encoder& enc, uint32_t index) {
  Rar15CoderState& c = enc.rar15;
  const uint32_t form = rar15::ShortForm(c);
  if (form >= 2) c.counts.set2Items++;
  Queue(enc, kShortCodes[form][index]);
}

// A short-code item after two repeats tells the decoder that no third one follows.
void EndRepeats(Encoder& enc) {
  Rar15CoderState& c = enc.rar15;
  // The first two repeats each queue a short code and further ones a single 1 bit, so four repeats
  // followed by a short match give two short codes, 1, 1, and then this 0. Literals and long
  // matches do not call this function.
  if (c.repeatCount == 2) QueueBits(enc, 0, 1);
  c.repeatCount = 0;
}

void CodeLiteralPlace(Encoder& enc, uint32_t k) { Queue(enc, kP[rar15::LiteralPlaceTable(enc.rar15.litAverage)][k]); }

void CodeLiteral(Encoder& enc, uint32_t b) {
  Rar15CoderState& c = enc.rar15;
  const uint32_t k = c.litPlace[b];
  if (c.literalMode != 0) {
    CodeLiteralPlace(enc, k + 1);  // symbol 0 is the escape
  } else {
    CodeLiteralPlace(enc, k);
    // Counted after the code is queued, so the literal that switches literal mode on is itself
    // still coded without the shift by one.
    if (rar15::CountNormalLiteral(c)) c.counts.literalModeEntries++;
  }
  rar15::AdaptToLiteral(c, k);
}

void CodeShortMatch(Encoder& enc, uint32_t d, uint32_t v) {
  // Needs d in 1..256 and v in 2..10, as RouteMatch ensures at the upper end; the short index is
  // then 0..8 and the distance index 0..255.
  Rar15CoderState& c = enc.rar15;
  rar15::PushRecentDist(c, d);
  rar15::RememberMatch(c, d, v);
  EndRepeats(enc);
  QueueShort(enc, v - 2);
  const uint32_t k = c.shortDistPlace[d - 1];
  Queue(enc, kP2[k]);
  rar15::AdaptToShortMatch(c, v - 2, k);
}

void CodeLongMatch(Encoder& enc, uint32_t d, uint32_t v) {
  Rar15CoderState& c = enc.rar15;
  rar15::PushRecentDist(c, d);
  rar15::RememberMatch(c, d, v);
  const uint32_t u = v - rar15::LongLengthBias(c, d);
  if (v == 3 && d > 8192) c.counts.wideThreeByteMatches++;
  switch (rar15::LongLengthFormOf(c.longLenAverage)) {
    case rar15::LongLengthForm::l2:
      Queue(enc, kL2[u]);
      c.counts.longLengthForms[2]++;
      break;
    case rar15::LongLengthForm::l1:
      Queue(enc, kL1[u]);
      c.counts.longLengthForms[1]++;
      break;
    case rar15::LongLengthForm::unaryOrPlain:
      // Small values are unary, u zeros and then a one: u = 3 is sent as 0001. From 8 up the value
      // takes 16 plain bits, which begin with eight zeros as long as u is below 256, so the two
      // ranges cannot be confused.
      if (u <= 7)
        QueueBits(enc, 1, static_cast<int>(u + 1));
      else
        QueueBits(enc, u, 16);
      c.counts.longLengthForms[0]++;
      break;
  }
  // Only the high part of the distance is ranked and the low seven bits go out as they are: d =
  // 1000 splits into 7 and 104.
  const uint32_t k = c.longDistPlace[d >> 7];
  Queue(enc, kP[rar15::LongDistPlaceTable(c.longDistAverage)][k]);
  QueueBits(enc, d & 0x7F, 7);
  rar15::StepLateReading(c, u, d);
  rar15::AdaptToLongMatch(c, u, d, k);
}

// A near 3- or 4-byte match keeps literal mode and touches no other state.
constexpr bool IsLiteralModeMatch(uint32_t d, uint32_t v) { return d < rar15::kLiteralModeReach && (v == 3 || v == 4); }

// Literal mode: items without flag bits. Answers true when the item is done.
bool EncodeInLiteralMode(Encoder& enc, uint32_t d, uint32_t v) {
  Rar15CoderState& c = enc.rar15;
  if (d == 0) {
    CodeLiteral(enc, v);
    FlushQueue(enc);
    return true;
  }
  CodeLiteralPlace(enc, 0);  // the escape
  // The queue must be empty before the direct PutBits calls below, or the escape would land behind
  // the bits that explain it.
  FlushQueue(enc);
  if (IsLiteralModeMatch(d, v)) {
    c.counts.literalModeMatches++;
    PutBits(enc, 1, 0);
    PutBits(enc, 1, v - 3);
    // The distance is split without a place table: d = 100 gives symbol 3 and low bits 4.
    Put(enc, kP2[d >> 5]);
    PutBits(enc, 5, d & 31);
    return true;
  }
  // A 1 bit leaves literal mode. The false answer makes EncodeItem go on and code this same match
  // with flag bits.
  PutBits(enc, 1, 1);
  c.literalMode = 0;
  c.literalRun = 0;
  return false;
}

// Index 1..4 of d among the recent distances (1 the newest), 0 when absent.
uint32_t RecentAge(const Model& m, uint32_t d) {
  // The search starts at the newest, so a distance held more than once gets its lowest age.
  for (uint32_t age = 1; age <= 4; age++)
    if (rar15::RecentDist(m, age) == d) return age;
  return 0;
}

// How normal mode codes a match, in the order of the rules: the first that
// fits.
enum class MatchForm { repeat, recent, shortMatch, far, longMatch };
struct MatchRoute {
  MatchForm form;
  uint32_t age;  // recent: 1..4
  int32_t u;     // recent: the L1 value
};

MatchRoute RouteMatch(const Model& m, uint32_t d, uint32_t v) {
  if (d == m.lastMatchDist && v == m.lastMatchLength) return {MatchForm::repeat, 0, 0};
  const uint32_t age = RecentAge(m, d);
  // Signed because the bias can exceed v; a negative value then fails the test below and the match
  // falls through to a later form.
  const int32_t u = static_cast<int32_t>(v) - static_cast<int32_t>(rar15::RecentLengthBias(m, d));
  // 254 and 255 are no lengths: 255 is the switch to the alternative codes.
  if (age != 0 && u >= 0 && u <= 253 && d != m.nearDistLimit) return {MatchForm::recent, age, u};
  if (v <= 10 && d <= 256) return {MatchForm::shortMatch, 0, 0};
  if (d >= rar15::kFarDistance) return {MatchForm::far, 0, 0};
  return {MatchForm::longMatch, 0, 0};
}

}  // namespace

void ResetRar15Coder(Encoder& enc, Rar15Reset mode) {
  Rar15CoderState& c = enc.rar15;
  rar15::ResetModel(c, mode == Rar15Reset::full);
  c.pendingCount = 0;
  // A per-file reset keeps the item counts running; the other modes clear them.
  if (mode == Rar15Reset::perFile) return;
  c.counts = Rar15Counts{};
}

void SeedRar15Coder(Encoder& enc, const ChainSeed15& seed) {
  Rar15CoderState& c = enc.rar15;
  // The copy sizes come from the seed, so the coder's arrays need the same element types and at
  // least the same length. The item counts are left alone.
  std::memcpy(c.litOrder.data(), seed.litOrder, sizeof seed.litOrder);
  std::memcpy(c.litNext.data(), seed.litNext, sizeof seed.litNext);
  std::memcpy(c.litPlace.data(), seed.litPlace, sizeof seed.litPlace);
  std::memcpy(c.shortDistOrder.data(), seed.shortDistOrder, sizeof seed.shortDistOrder);
  std::memcpy(c.shortDistPlace.data(), seed.shortDistPlace, sizeof seed.shortDistPlace);
  std::memcpy(c.longDistOrder.data(), seed.longDistOrder, sizeof seed.longDistOrder);
  std::memcpy(c.longDistNext.data(), seed.longDistNext, sizeof seed.longDistNext);
  std::memcpy(c.longDistPlace.data(), seed.longDistPlace, sizeof seed.longDistPlace);
  std::memcpy(c.flagOrder.data(), seed.flagOrder, sizeof seed.flagOrder);
  std::memcpy(c.flagNext.data(), seed.flagNext, sizeof seed.flagNext);
  std::memcpy(c.flagPlace.data(), seed.flagPlace, sizeof seed.flagPlace);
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
  for (size_t i = 0; i < c.recentDist.size(); i++) c.recentDist[i] = seed.recentDist[i];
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
        QueueShort(enc, rar15::kShortRepeat);
      }
      break;
    case MatchForm::recent:
      c.counts.recentMatches++;
      flush = PutShortItemFlags(enc);
      rar15::RememberMatch(c, d, v);
      rar15::PushRecentDist(c, d);
      EndRepeats(enc);
      // The age was found before PushRecentDist ran, so it names the place the distance held
      // before this item; age 1 gives kShortRecent1 itself.
      QueueShort(enc, rar15::kShortRecent1 - 1 + route.age);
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
        // The switch is an item of its own with two flag bits. If these complete a flags byte, its
        // codes must go out before the match adds flag bits for the next one.
        const bool switchFlush = PutShortItemFlags(enc);
        c.literalRun = 0;
        EndRepeats(enc);
        QueueShort(enc, rar15::kShortRecent1);
        Queue(enc, kL1[rar15::kSwitchToAltCodes]);
        c.altCodes = 1;
        if (switchFlush) FlushQueue(enc);
      }
      c.counts.farMatches++;
      rar15::RememberMatch(c, d, v);
      flush = PutShortItemFlags(enc);
      EndRepeats(enc);
      QueueShort(enc, rar15::kShortFar);
      Queue(enc, kL2[v - rar15::kFarLengthBias]);
      // Bit 15 and above are not sent: 40000 goes out as 7232. Unlike the recent and short forms,
      // this one does not push the distance into the recent list.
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
  // True when d lies between the two limits, on whichever side each is: with limits 8000 and
  // 12000, 10000 is ambiguous and 13000 is not. Ask before EncodeItem, which changes the state
  // this reads.
  return (d >= c.nearDistLimit) != (d >= c.lateLimit);
}

void FinishRar15Stream(Encoder& enc) {
  Rar15CoderState& c = enc.rar15;
  if (c.flagCount > 0) {
    // A last, partial flags byte is filled with zeros on the right: three bits 101 become
    // 10100000. The codes still queued can then follow it.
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
