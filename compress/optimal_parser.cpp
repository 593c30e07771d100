#include "compress/optimal_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "common/crc32.h"
#include "common/little_endian.h"
#include "compress/block_encoder.h"
#include "compress/encoder.h"
#include "compress/huffman_code.h"
#include "compress/output.h"
#include "compress/rar20_tables.h"
#include "compress/symbol_store.h"
#include "interface/status.h"

namespace {

using namespace rar20;

constexpr uint32_t kDict = 1u << 20;
constexpr int32_t kFastLength = 32;    // the tree compares this far; a match reaching it is taken whole
constexpr int32_t kSearchDepth = 255;  // tree nodes visited per position
constexpr int32_t kMaxMatch = 256;
constexpr int32_t kMaxPath = 4095;     // positions one path search may span
constexpr uint32_t kLookAhead = 256;   // bytes kept read ahead of the match finder
// The coding position trails the finder by at most one path (and the
// position after it), so D + 4096 bytes behind the finder keep every byte
// a literal or a match source may still need.
constexpr uint32_t kKeepBehind = kDict + 4096;
// Positions 1 .. kWindowEnd - 1 index the window directly; 0 means none.
constexpr uint32_t kWindowEnd = kKeepBehind + kDict / 2 + kLookAhead + 1;
constexpr uint32_t kReadSlack = 16;    // word compares read a little past the data
constexpr int32_t kBlockSymbols = 14336;
constexpr int32_t kRefreshInterval = 1024;
constexpr uint32_t kNoPrice = 0xFFFFFFF;  // a match the format cannot code
constexpr uint32_t kQuadSize = 1u << 20;
constexpr uint32_t kTripleSize = 1u << 18;
constexpr uint32_t kPairSize = 1u << 10;

constexpr crc32::Table kCrcTable = crc32::MakeTable();

struct Node {
  uint32_t price;   // cost of the best path to this offset
  int32_t prevPos;  // where that path's last step starts
  int32_t back;     // distance - 1 of that step; -1 for a literal
};

struct Step {
  int32_t length;
  int32_t back;
};

}  // namespace

struct OptimalParser {
  Encoder* enc = nullptr;    // the encoder that owns this parser
  ZeroedArray<uint8_t> window;
  ZeroedArray<uint32_t> quadHead;
  ZeroedArray<uint32_t> tripleHead;
  ZeroedArray<uint32_t> pairHead;
  // Per position p the subtree of smaller strings at 2p and of larger ones
  // at 2p + 1: both links of a node share a cache line.
  ZeroedArray<uint32_t> tree;

  uint32_t finderPos = 1;    // next position the match finder reads
  uint32_t streamPos = 1;    // end of the data in the window
  uint32_t chainLow = 1;     // first position of the chain: nothing below is a source
  bool streamEnded = false;
  int32_t aheadCount = 0;    // positions the finder has read beyond the coding position
  int32_t distByLength[kFastLength + 1] = {};  // distance - 1 of the nearest match per length

  Node optimum[kMaxPath + 1] = {};
  Step path[kMaxPath] = {};  // the chosen path, consumed one step per call
  int32_t pathCount = 0;
  int32_t pathNext = 0;
  bool longPending = false;  // a long match found at the end of the last path
  int32_t longPendingLength = 0;

  uint32_t blockStart = 1;   // first raw byte of the block being coded
  uint64_t processedBytes = 0;  // bytes coded since the chain began
  uint64_t lastReported = 0;
  uint64_t lastBlockEnd = 0;
  bool windowMoved = false;

  // Price model: code lengths from the running counts of the block.
  uint32_t mainPrice[kMainSymbols] = {};
  uint32_t distPrice[kDistSymbols] = {};
  uint32_t repeatPrice[kRepeatSymbols] = {};
  uint16_t mainCount[kMainSymbols] = {};
  uint16_t distCount[kDistSymbols] = {};
  uint16_t repeatCount[kRepeatSymbols] = {};
  int32_t refreshCount = 0;

  uint32_t CodingPos() const { return finderPos - static_cast<uint32_t>(aheadCount); }
};

void OptimalParserRelease::operator()(OptimalParser* parser) const { delete parser; }

namespace {

using Parser = OptimalParser;

// Equal bytes of a and b, at most limit; may read 7 bytes beyond the limit.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t from, int32_t limit) {
  int32_t len = from;
  while (len < limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    uint64_t diff = x ^ y;
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little)
        len += std::countr_zero(diff) >> 3;
      else
        len += std::countl_zero(diff) >> 3;
      return std::min(len, limit);
    }
    len += 8;
  }
  return limit;
}

// ---- Price model ----

void ResetPrices(Encoder& enc) {
  Parser& ps = *enc.parser;
  for (int s = 0; s < kMainSymbols; s++) ps.mainPrice[s] = s < 256 ? 13 : 10;
  for (int k = 0; k < kDistSymbols; k++) ps.distPrice[k] = kDistBits[k] + 6u;
  for (int k = 0; k < kRepeatSymbols; k++) ps.repeatPrice[k] = kLengthBits[k] + 10u;
  std::memset(ps.mainCount, 0, sizeof ps.mainCount);
  std::memset(ps.distCount, 0, sizeof ps.distCount);
  std::memset(ps.repeatCount, 0, sizeof ps.repeatCount);
  ps.refreshCount = 0;
}

void ClearPriceCounters(Encoder& enc) {
  Parser& ps = *enc.parser;
  std::memset(ps.mainCount, 0, sizeof ps.mainCount);
  std::memset(ps.distCount, 0, sizeof ps.distCount);
  std::memset(ps.repeatCount, 0, sizeof ps.repeatCount);
}

// A counted symbol costs its code length; one not yet seen a default.
template <int N>
void PricesFromCounts(const uint16_t (&count)[N], uint32_t (&price)[N], uint32_t (*fallback)(int),
                      uint32_t (*extra)(int)) {
  uint8_t length[N];
  uint16_t code[N];
  BuildCode(count, N, 15, length, code);
  for (int s = 0; s < N; s++) price[s] = count[s] != 0 ? length[s] + extra(s) : fallback(s);
}

void RefreshPrices(Parser& ps) {
  PricesFromCounts<kMainSymbols>(
      ps.mainCount, ps.mainPrice, [](int s) { return s < 256 ? 13u : 10u; }, [](int) { return 0u; });
  PricesFromCounts<kDistSymbols>(
      ps.distCount, ps.distPrice, [](int k) { return kDistBits[k] + 6u; },
      [](int k) { return static_cast<uint32_t>(kDistBits[k]); });
  PricesFromCounts<kRepeatSymbols>(
      ps.repeatCount, ps.repeatPrice, [](int k) { return kLengthBits[k] + 10u; },
      [](int k) { return static_cast<uint32_t>(kLengthBits[k]); });
}

// What the price of a match at one distance needs, whatever its length:
// its age among the remembered distances (0 for none) and the price of its
// distance slot.
struct DistanceTerms {
  uint32_t d;
  int32_t age;
  uint32_t slotPrice;
};

DistanceTerms TermsOf(const Parser& ps, uint32_t d) {
  const RepeatMemory& rep = ps.enc->repeat;
  int32_t age = 0;
  for (int32_t a = 1; a <= 4 && age == 0; a++)
    if (rep.oldDist[(rep.oldDistIndex - a) & 3] == static_cast<int32_t>(d)) age = a;
  return DistanceTerms{d, age, ps.distPrice[DistSlot(d - 1)]};
}

// Bits of a match of length l, coded against the distances the decoder
// remembers after the last symbol stored (not along the path).
uint32_t MatchPrice(const Parser& ps, const DistanceTerms& t, int32_t l) {
  const uint32_t d = t.d;
  if ((l == 2 && d >= 255) || (l == 3 && d >= 8191) || (l == 4 && d >= 262143)) return kNoPrice;
  const int32_t c = l - (d >= 262144) - (d >= 8192);
  const RepeatMemory& rep = ps.enc->repeat;
  if (c == rep.lastLength && static_cast<int32_t>(d) == rep.lastDist) return ps.mainPrice[kRepeatLast];
  if (t.age != 0)
    return ps.mainPrice[kRepeatLast + t.age] + ps.repeatPrice[kLengthSlot[static_cast<size_t>(c - 2 - (d >= 257))]];
  if (c == 2) {
    const uint32_t s = kShortSlot[d - 1];
    return ps.mainPrice[kShortMatch + s] + kShortBits[s];
  }
  const uint32_t k = kLengthSlot[static_cast<size_t>(c - 3)];
  return ps.mainPrice[kNewMatch + k] + kLengthBits[k] + t.slotPrice;
}

// Offers the matches of lengths 2..maxLength found at offset from, on top of
// the price base of the path to it. Lengths of one distance come in a row.
void OfferMatches(Parser& ps, int32_t from, uint32_t base, int32_t maxLength) {
  Node* opt = ps.optimum;
  int32_t termsBack = -1;
  DistanceTerms terms{};
  for (int32_t l = 2; l <= maxLength; l++) {
    const int32_t back = ps.distByLength[l];
    if (back != termsBack) {
      terms = TermsOf(ps, static_cast<uint32_t>(back) + 1);
      termsBack = back;
    }
    const uint32_t price = base + MatchPrice(ps, terms, l);
    if (price < opt[from + l].price) opt[from + l] = Node{price, from, back};
  }
}

// Adds the symbol just stored to the running counts, as the block encoder
// will count it, and rebuilds the prices every so often.
void CountStoredSymbol(Parser& ps) {
  const SymbolBuffer& symbols = ps.enc->symbols;
  const int32_t i = symbols.symbolCount - 1;
  const int32_t s = symbols.symbols[i];
  const int32_t v = symbols.values[i];
  if (s <= kRepeatLast || (s >= kShortMatch && s < kNewTables)) {
    ps.mainCount[s]++;
  } else if (s < kShortMatch) {
    ps.mainCount[s]++;
    ps.repeatCount[kLengthSlot[static_cast<size_t>(v)]]++;
  } else {
    ps.mainCount[kNewMatch + kLengthSlot[static_cast<size_t>(s - kNewMatch - 3)]]++;
    ps.distCount[DistSlot(static_cast<uint32_t>(v - 1))]++;
  }
  if (++ps.refreshCount >= kRefreshInterval) {
    ps.refreshCount = 0;
    RefreshPrices(ps);
  }
}

void EmitLiteral(Parser& ps, uint8_t byte) {
  StoreLiteral<kBlockSymbols>(*ps.enc, byte);
  CountStoredSymbol(ps);
}

void EmitMatch(Parser& ps, int32_t length, int32_t distance) {
  StoreMatch<kBlockSymbols>(*ps.enc, length, distance);
  CountStoredSymbol(ps);
}

// ---- Window ----

// Keeps D + 4096 bytes behind the finder and everything after it, moved to
// the front; every stored position moves down with them.
void MoveWindow(Parser& ps) {
  const uint32_t keepFrom = ps.finderPos - kKeepBehind;
  const uint32_t shift = keepFrom - 1;
  auto lower = [shift](uint32_t x) { return x > shift ? x - shift : 0u; };
  uint8_t* w = ps.window.get();
  std::memmove(w + 1, w + keepFrom, ps.streamPos - keepFrom);
  uint32_t* tree = ps.tree.get();
  for (uint32_t q = 2 * keepFrom; q < 2 * ps.finderPos; q++) tree[q - 2 * shift] = lower(tree[q]);
  auto lowerAll = [&lower](uint32_t* head, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) head[i] = lower(head[i]);
  };
  lowerAll(ps.quadHead.get(), kQuadSize);
  lowerAll(ps.tripleHead.get(), kTripleSize);
  lowerAll(ps.pairHead.get(), kPairSize);
  ps.chainLow = std::max(1u, lower(ps.chainLow));
  ps.blockStart = std::max(1u, lower(ps.blockStart));
  ps.finderPos -= shift;
  ps.streamPos -= shift;
  ps.windowMoved = true;
}

// Reads the file into the free end of the window, as much as fits. Once a
// failure stands (a cancel above all) nothing more is read: the parse runs
// out on what the window holds.
void FillWindow(Parser& ps) {
  if (EncoderFailed(*ps.enc)) ps.streamEnded = true;
  while (!ps.streamEnded && ps.streamPos < kWindowEnd) {
    int32_t got = ReadInput(*ps.enc, ps.window.get() + ps.streamPos, static_cast<int32_t>(kWindowEnd - ps.streamPos));
    if (got <= 0)
      ps.streamEnded = true;
    else
      ps.streamPos += static_cast<uint32_t>(got);
  }
}

void Refill(Parser& ps) {
  if (kWindowEnd - ps.finderPos < 2 * kLookAhead && ps.finderPos > kKeepBehind + 1) MoveWindow(ps);
  FillWindow(ps);
}

void MovePosition(Parser& ps) {
  ps.finderPos++;
  if (!ps.streamEnded && ps.finderPos + kLookAhead > ps.streamPos) Refill(ps);
}

// ---- Match finder ----

// Enters the finder's position into the tree of its 4-byte hash; with
// kRecord also fills distByLength and returns the longest length found.
// The last three bytes of the data are never entered.
template <bool kRecord>
int32_t Search(Parser& ps) {
  const uint32_t p = ps.finderPos;
  int32_t limit = kFastLength;
  bool nearEnd = false;
  if (p + kFastLength > ps.streamPos) {
    limit = static_cast<int32_t>(ps.streamPos - p);
    nearEnd = true;
  }
  if (limit < 4) return 0;
  // Distances stay below D.
  const uint32_t low = std::max(ps.chainLow, p > kDict ? p - kDict + 1 : 1u);
  const uint8_t* w = ps.window.get();
  const uint8_t* cur = w + p;
  const uint32_t t1 = kCrcTable[cur[1]];
  const uint32_t u = le::Load32(cur);
  const uint32_t pairHash = (t1 ^ u) & (kPairSize - 1);
  const uint32_t tripleHash = ((cur[2] ^ t1) & (kTripleSize - 1)) ^ (static_cast<uint32_t>(cur[0]) << 10);
  const uint32_t quadHash = ((kCrcTable[cur[2]] ^ cur[3]) & (kQuadSize - 1)) ^
                            (((t1 & 0xFFF) ^ (static_cast<uint32_t>(cur[0]) << 4)) << 8);

  int32_t pairBack = -1;
  int32_t tripleBack = -1;
  uint32_t c = ps.pairHead[pairHash];
  ps.pairHead[pairHash] = p;
  if (kRecord && c >= low && w[c] == cur[0] && w[c + 1] == cur[1]) pairBack = static_cast<int32_t>(p - c - 1);
  c = ps.tripleHead[tripleHash];
  ps.tripleHead[tripleHash] = p;
  if (kRecord && c >= low && w[c] == cur[0] && w[c + 1] == cur[1] && w[c + 2] == cur[2]) {
    tripleBack = static_cast<int32_t>(p - c - 1);
    if (pairBack < 0 || tripleBack < pairBack) pairBack = tripleBack;
  }
  c = ps.quadHead[quadHash];
  ps.quadHead[quadHash] = p;

  // The new node becomes the root; the walk splits the old tree into the
  // strings smaller than p (hung on the left link) and larger (the right).
  uint32_t* const tree = ps.tree.get();
  uint32_t* left = &tree[2 * p];
  uint32_t* right = &tree[2 * p + 1];
  int32_t best = 0;
  int32_t len0 = 0;
  int32_t len1 = 0;
  for (int32_t depth = kSearchDepth; c >= low; depth--) {
    if (depth == 0) break;
    const uint8_t* cand = w + c;
    const int32_t len = MatchLength(cand, cur, std::min(len0, len1), limit);
    if (kRecord && len > best) {
      for (int32_t l = best + 1; l <= len; l++) ps.distByLength[l] = static_cast<int32_t>(p - c - 1);
      best = len;
    }
    if (len == limit) {
      // p takes c's place. Near the end the bytes beyond the limit are not
      // compared, so c's subtrees cannot be ordered against p: drop them.
      *left = nearEnd ? 0 : tree[2 * c];
      *right = nearEnd ? 0 : tree[2 * c + 1];
      left = right = nullptr;
      break;
    }
    if (cand[len] < cur[len]) {
      *left = c;
      left = &tree[2 * c + 1];
      c = *left;
      len0 = len;
    } else {
      *right = c;
      right = &tree[2 * c];
      c = *right;
      len1 = len;
    }
  }
  if (left != nullptr) {
    *left = 0;
    *right = 0;
  }

  if (kRecord) {
    if (pairBack >= 0) {
      if (best < 2) {
        best = 2;
        ps.distByLength[2] = pairBack;
      } else if (pairBack < ps.distByLength[2]) {
        ps.distByLength[2] = pairBack;
      }
    }
    if (tripleBack >= 0) {
      if (best < 3) {
        best = 3;
        ps.distByLength[3] = tripleBack;
      } else if (tripleBack < ps.distByLength[3]) {
        ps.distByLength[3] = tripleBack;
      }
    }
  }
  return best;
}

// Matches at the finder's position, then the next position. A match as long
// as the tree compares is extended directly, up to the longest match.
int32_t ReadMatches(Parser& ps) {
  int32_t len = Search<true>(ps);
  if (len == kFastLength) {
    const uint32_t p = ps.finderPos;
    const int32_t limit = static_cast<int32_t>(std::min<uint32_t>(kMaxMatch, ps.streamPos - p));
    const uint8_t* cur = ps.window.get() + p;
    len = MatchLength(cur - ps.distByLength[kFastLength] - 1, cur, kFastLength, limit);
  }
  ps.aheadCount++;
  MovePosition(ps);
  return len;
}

void SkipPosition(Parser& ps) {
  Search<false>(ps);
  ps.aheadCount++;
  MovePosition(ps);
}

// ---- Path search ----

uint32_t LiteralPrice(const Parser& ps, uint8_t byte) { return ps.mainPrice[byte]; }

// The cheapest literals and matches from the coding position, found over up
// to 4095 positions; hands out one step per call.
Step FindOptimum(Parser& ps) {
  if (ps.pathNext < ps.pathCount) return ps.path[ps.pathNext++];
  ps.pathNext = ps.pathCount = 0;

  int32_t lenMain;
  if (ps.longPending) {
    lenMain = ps.longPendingLength;
    ps.longPending = false;
  } else {
    lenMain = ReadMatches(ps);
  }
  if (lenMain > kFastLength) {
    const int32_t back = ps.distByLength[kFastLength];
    for (int32_t i = 1; i < lenMain; i++) SkipPosition(ps);
    return Step{lenMain, back};
  }

  Node* opt = ps.optimum;
  const uint8_t* w = ps.window.get();
  opt[1] = Node{LiteralPrice(ps, w[ps.CodingPos()]), 0, -1};
  if (lenMain < 2) return Step{1, -1};
  for (int32_t l = 2; l <= lenMain; l++) opt[l] = Node{kNoPrice, 0, -1};
  OfferMatches(ps, 0, 0, lenMain);

  int32_t lenEnd = lenMain;
  int32_t cur = 1;
  for (; cur != lenEnd; cur++) {
    int32_t newLen = ReadMatches(ps);
    if (newLen > kFastLength) {
      ps.longPendingLength = newLen;
      ps.longPending = true;
      break;
    }
    const uint32_t base = opt[cur].price;
    // The byte at offset cur is the one the finder just left (the window
    // may have moved under it).
    const uint32_t literal = base + LiteralPrice(ps, ps.window[ps.finderPos - 1]);
    if (literal < opt[cur + 1].price) opt[cur + 1] = Node{literal, cur, -1};
    if (newLen < 2) continue;
    if (cur + newLen > lenEnd) {
      if (cur + newLen > kMaxPath) newLen = kMaxPath - cur;
      for (int32_t i = lenEnd + 1; i <= cur + newLen; i++) opt[i].price = kNoPrice;
      lenEnd = cur + newLen;
    }
    OfferMatches(ps, cur, base, newLen);
  }

  int32_t steps = 0;
  for (int32_t at = cur; at > 0; at = opt[at].prevPos) steps++;
  ps.pathCount = steps;
  for (int32_t at = cur, i = steps - 1; at > 0; at = opt[at].prevPos, i--)
    ps.path[i] = Step{at - opt[at].prevPos, opt[at].back};
  return ps.path[ps.pathNext++];
}

// ---- Progress ----

void ReportProgressLong(Parser& ps) {
  const uint64_t delta = ps.processedBytes - ps.lastReported;
  ps.lastReported = ps.processedBytes;
  Encoder& enc = *ps.enc;
  // The host is not asked again once it has said stop.
  if (enc.sink.progress == nullptr || EncoderFailed(enc)) return;
  const OutputState& out = enc.out;
  const int64_t size = out.unpackedSize;
  const int64_t percent = size > 0 ? std::min<int64_t>(100, int64_t{out.consumedBytes} * 100 / size) : 100;
  const int32_t answer =
      enc.sink.progress(enc.sink.user, static_cast<int32_t>(percent), static_cast<int32_t>(delta));
  if (answer != 0) SetEncoderStatus(enc, answer);
}

// ---- Operations ----

void ClearPath(Parser& ps) {
  ps.pathCount = ps.pathNext = 0;
  ps.longPending = false;
  ps.aheadCount = 0;
}

// A chain starts after whatever the window holds; nothing before it is ever
// a match source, so the tables need no clearing.
void BeginChain(Encoder& enc) {
  Parser& ps = *enc.parser;
  ps.finderPos = ps.streamPos;
  ps.chainLow = ps.streamPos;
  ps.streamEnded = false;
  ClearPath(ps);
  Refill(ps);
  ps.chainLow = ps.finderPos;
  ps.blockStart = ps.finderPos;
  ps.processedBytes = ps.lastReported = ps.lastBlockEnd = 0;
  ps.windowMoved = false;
}

void AppendNextFile(Encoder& enc) {
  Parser& ps = *enc.parser;
  ps.streamEnded = false;
  ClearPath(ps);
  Refill(ps);
}

void ParseFile(Encoder& enc) {
  Parser& ps = *enc.parser;
  OutputState& out = enc.out;
  out.consumedBytes = 0;
  const uint64_t threshold = std::max<uint64_t>(static_cast<uint64_t>(std::max(out.unpackedSize, 0)) / 100, 32768);
  ps.blockStart = ps.CodingPos();
  if (ps.finderPos >= ps.streamPos) return;

  // The first byte of a file is always a literal.
  ReadMatches(ps);
  EmitLiteral(ps, ps.window[ps.CodingPos()]);
  ps.aheadCount--;
  ps.processedBytes++;
  out.consumedBytes++;

  // Incompressible data is stored: the rest of it is not parsed.
  while (!EncoderFailed(enc) && out.incompressible == 0 && (ps.aheadCount > 0 || ps.finderPos < ps.streamPos)) {
    const Step step = FindOptimum(ps);
    if (step.back < 0)
      EmitLiteral(ps, ps.window[ps.CodingPos()]);
    else
      EmitMatch(ps, step.length, step.back + 1);
    out.consumedBytes += step.length;
    ps.aheadCount -= step.length;
    ps.processedBytes += static_cast<uint64_t>(step.length);
    if (ps.processedBytes - ps.lastReported >= threshold) ReportProgressLong(ps);
  }
  ReportProgressLong(ps);
}

// ---- Raw bytes of the block, for the audio test ----

// Whether the block that ends here may be priced as audio: not the first of
// a chain, not across a multiple of the dictionary size, not after the
// window moved, and shorter than limit.
bool AudioRangeAvailable(Encoder& enc, int32_t limit) {
  Parser& ps = *enc.parser;
  if (ps.lastBlockEnd > ps.processedBytes) return false;
  const uint64_t start = ps.lastBlockEnd;
  const uint64_t n = ps.processedBytes - start;
  ps.lastBlockEnd = ps.processedBytes;
  if (ps.windowMoved) {
    ps.windowMoved = false;
    return false;
  }
  if (n >= static_cast<uint64_t>(limit)) return false;
  const uint64_t r = start % kDict;
  return r != 0 && r + n < kDict;
}

const uint8_t* BlockRawRange(Encoder& enc, int32_t* length) {
  Parser& ps = *enc.parser;
  *length = static_cast<int32_t>(ps.CodingPos() - ps.blockStart);
  return ps.window.get() + ps.blockStart;
}

void StartNextBlock(Encoder& enc) { enc.parser->blockStart = enc.parser->CodingPos(); }

void RefreshEncoderPrices(Encoder& enc) { RefreshPrices(*enc.parser); }

}  // namespace

bool CreateOptimalParser(Encoder& enc, int32_t dictionaryBytes) {
  ReleaseOptimalParser(enc);
  if (dictionaryBytes != static_cast<int32_t>(kDict)) return false;
  std::unique_ptr<Parser> ps(new (std::nothrow) Parser());
  if (!ps) return false;
  const bool resident = enc.settings.hugeTables;
  ps->window = AllocateZeroed<uint8_t>(kWindowEnd + kReadSlack, resident);
  ps->quadHead = AllocateZeroed<uint32_t>(kQuadSize, resident);
  ps->tripleHead = AllocateZeroed<uint32_t>(kTripleSize, resident);
  ps->pairHead = AllocateZeroed<uint32_t>(kPairSize, resident);
  ps->tree = AllocateZeroed<uint32_t>(2 * size_t{kWindowEnd}, resident);
  if (!ps->window || !ps->quadHead || !ps->tripleHead || !ps->pairHead || !ps->tree) return false;
  ps->enc = &enc;
  enc.parser.reset(ps.release());
  ResetPrices(enc);
  enc.ops = CompressorOperations{BeginChain, AppendNextFile, ParseFile};
  enc.hooks = OptimalParserHooks{RefreshEncoderPrices, ClearPriceCounters, ResetPrices,
                                    AudioRangeAvailable, BlockRawRange, StartNextBlock};
  return true;
}

void ReleaseOptimalParser(Encoder& enc) {
  enc.parser.reset();
  enc.hooks = OptimalParserHooks{};
}

size_t OptimalParserBytes(const Encoder& enc) {
  if (!enc.parser) return 0;
  return sizeof(Parser) + (kWindowEnd + kReadSlack) + sizeof(uint32_t) * (kQuadSize + kTripleSize + kPairSize) +
         2 * sizeof(uint32_t) * kWindowEnd;
}
