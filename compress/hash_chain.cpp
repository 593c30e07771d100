#include "compress/hash_chain.h"

#include <algorithm>
#include <cstring>

#include "compress/block_encoder.h"
#include "compress/match_state.h"
#include "compress/output.h"
#include "compress/symbol_store.h"
#include "interface/context.h"

namespace hash_chain {
namespace {

constexpr int32_t kMaxMatch = 256;
constexpr int32_t kBlockSymbols = 12288;
constexpr int32_t kLookAheadLimit = 253;  // furthest offset tried for a rarer hash

// Equal bytes of a and b, at most limit; reads up to 7 bytes beyond the limit.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t limit) {
  int32_t len = 0;
  while (len < limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    uint64_t diff = x ^ y;
    if (diff != 0) {
      len += static_cast<int32_t>(__builtin_ctzll(diff) >> 3);
      return std::min(len, limit);
    }
    len += 8;
  }
  return limit;
}

template <int kFamily>
struct Finder {
  static constexpr Constants kC = kFamilies[kFamily];
  static constexpr int32_t kDict = kC.dictionaryKb * 1024;
  static constexpr int32_t kWindow = 2 * kDict;
  static constexpr uint32_t kShift = kC.shift;
  static constexpr uint32_t kFirstShift = 2 * kC.shift;
  static constexpr uint32_t kRollMask = (kC.firstByteMask << kC.shift) | ((1u << kC.shift) - 1);
  static constexpr int32_t kHashSize = 1 << kC.hashBits;

  // The 2-byte chains are this copy's own.
  static inline int32_t head2[256];
  static inline int32_t link2[256];

  static uint32_t Hash3(const uint8_t* w) {
    return ((w[0] & kC.firstByteMask) << kFirstShift) ^ (static_cast<uint32_t>(w[1]) << kShift) ^ w[2];
  }
  static uint32_t Roll3(uint32_t h, uint8_t next) { return ((h & kRollMask) << kShift) ^ next; }
  static uint32_t Hash2(const uint8_t* w) { return ((w[0] & 0x0Fu) << 4) ^ w[1]; }

  static void Insert(int32_t p) {
    MatchFinderState& m = matchFinder;
    matchTables.prevLink[p & (kDict - 1)] = matchTables.hashHead[m.hash3];
    matchTables.hashHead[m.hash3] = p;
    link2[p & 255] = head2[m.hash2];
    head2[m.hash2] = p;
  }

  static void Slide() {
    MatchFinderState& m = matchFinder;
    // After a failure (a cancel above all) nothing more is read: the parse
    // runs out here.
    if (context.archiveStatus != 0) {
      m.bytesLeft = 0;
      return;
    }
    uint8_t* w = matchTables.window;
    std::memmove(w, w + kDict, kDict);
    m.bytesLeft += ReadInput(w + kDict, kDict);
    m.windowPos -= kDict;
    std::memset(matchTables.crowded, 0, kHashSize);
    auto rebase = [](int32_t* table, int32_t count) {
      for (int32_t i = 0; i < count; i++) table[i] = std::max(table[i] - kDict, 0);
    };
    rebase(matchTables.hashHead, kHashSize);
    rebase(matchTables.prevLink, kDict);
    std::memset(head2, 0, sizeof head2);
    std::memset(link2, 0, sizeof link2);
  }

  static void Advance() {
    MatchFinderState& m = matchFinder;
    m.bytesLeft--;
    if (++m.windowPos == kWindow) Slide();
    const uint8_t* w = matchTables.window + m.windowPos;
    m.hash3 = Roll3(m.hash3, w[2]);
    m.hash2 = ((m.hash2 & 0x0Fu) << 4) ^ w[1];
  }

  // Walks the chain of hash k, whose entries c stand for candidates c - s.
  // Raises best (and matchPos) for longer matches, at most limit long.
  static void WalkChain(int32_t p, int32_t s, uint32_t k, int32_t budget, int32_t limit, int32_t& best) {
    const uint8_t* w = matchTables.window;
    const int32_t* prevLink = matchTables.prevLink;
    const uint8_t* cur = w + p;
    int32_t low = p > kDict ? p + s - kDict : s;
    int32_t c = matchTables.hashHead[k];
    int32_t n = budget;
    while (c > low) {
      if (--n == 0) {
        matchTables.crowded[k] = 1;
        return;
      }
      int32_t q = c - s;
      if (w[q + best] == cur[best]) {
        int32_t len = MatchLength(w + q, cur, limit);
        if (len <= 4) {
          // Short matches pay only at short distances.
          int32_t d = p - q;
          if (d >= 262144 || (len <= 3 && d >= 8192)) len = 1;
        }
        if (len > best) {
          best = len;
          matchFinder.matchPos = q;
          if (len == limit) return;
        }
      }
      c = prevLink[c & (kDict - 1)];
    }
    matchTables.crowded[k] = 0;
  }

  static void FindMatch(int32_t threshold, int32_t budget) {
    MatchFinderState& m = matchFinder;
    const uint8_t* w = matchTables.window;
    const int32_t p = m.windowPos;
    int32_t best = std::max(threshold, 2);
    m.matchPos = p;
    uint32_t k = m.hash3;
    int32_t s = 0;
    if (matchTables.crowded[k]) {
      // The hash is crowded: key the search on a rarer string further on.
      uint32_t h = k;
      for (s = 1;; s++) {
        h = Roll3(h, w[p + s + 2]);
        if (!matchTables.crowded[h] || s == kLookAheadLimit) break;
      }
      if (s == kLookAheadLimit)
        matchTables.crowded[h] = 0;
      else
        WalkChain(p, s, h, budget, kMaxMatch, best);
    } else {
      WalkChain(p, 0, k, budget, kMaxMatch, best);
    }
    if (s > 0 && best <= s + 2) WalkChain(p, 0, k, budget, s + 2, best);
    if (m.matchPos == p) {
      best = 1;
      // Length 2 only within 256 bytes and past the first pass of the window.
      if (p > kDict + 256) {
        for (int32_t c = head2[m.hash2]; c > p - 256; c = link2[c & 255]) {
          if (w[c] == w[p] && w[c + 1] == w[p + 1]) {
            best = 2;
            m.matchPos = c;
            break;
          }
        }
      }
    }
    Insert(p);
    m.bestLength = best;
  }

  // Cuts the search result to the data left and to the distance rules.
  static void Clamp() {
    MatchFinderState& m = matchFinder;
    int32_t d = m.windowPos - m.matchPos;
    if (m.bestLength > m.bytesLeft) {
      if (m.bytesLeft > 4)
        m.bestLength = m.bytesLeft;
      else if (m.bytesLeft == 4)
        m.bestLength = d < 262144 ? 4 : 1;
      else if (m.bytesLeft == 3)
        m.bestLength = d < 8192 ? 3 : 1;
      else
        m.bestLength = 1;
    }
    if (m.bestLength <= 4 && (d >= 262144 || (m.bestLength <= 3 && d >= 8192))) m.bestLength = 1;
  }

  static void SetBestFromLeft() {
    MatchFinderState& m = matchFinder;
    m.bestLength = m.bytesLeft < 1 ? m.bytesLeft : 1;
  }

  static void BeginFirstFile() {
    MatchFinderState& m = matchFinder;
    std::memset(matchTables.hashHead, 0, sizeof(int32_t) * kHashSize);
    std::memset(matchTables.crowded, 0, kHashSize);
    std::memset(matchTables.prevLink, 0, sizeof(int32_t) * kDict);
    std::memset(head2, 0, sizeof head2);
    std::memset(link2, 0, sizeof link2);
    m.bytesLeft = ReadInput(matchTables.window, kWindow);
    m.windowPos = 0;
    m.matchPos = 0;
    SetBestFromLeft();
    m.hash3 = Hash3(matchTables.window);
    m.hash2 = Hash2(matchTables.window);
    int32_t type = context.compression.compressionType;
    if (type >= 0 && type <= 4) {
      m.budgetOrdinary = kBudgets[type][0];
      m.budgetAfterMatch = kBudgets[type][1];
    }
  }

  static void BeginNextFile() {
    MatchFinderState& m = matchFinder;
    m.bytesLeft = std::max(m.bytesLeft, 0);
    if (m.windowPos < kWindow) {
      std::memset(matchTables.crowded, 0, kHashSize);
      m.bytesLeft += ReadInput(matchTables.window + m.windowPos, kWindow - m.windowPos);
    } else {
      Slide();
    }
    const uint8_t* w = matchTables.window + m.windowPos;
    m.hash3 = Hash3(w);
    m.hash2 = Hash2(w);
    m.matchPos = m.windowPos;
    SetBestFromLeft();
  }

  // The lazy parser: a match is taken unless the next position has a
  // strictly longer one; equal lengths keep the pending match.
  static void CompressFile() {
    MatchFinderState& m = matchFinder;
    OutputState& out = context.output;
    out.consumedBytes = 0;
    if (m.bytesLeft <= 0) return;
    const uint8_t* w = matchTables.window;
    do {
      m.prevLength = m.bestLength;
      m.prevDistance = m.windowPos - m.matchPos;
      Advance();
      FindMatch(m.prevLength - 1, m.budgetOrdinary);
      Clamp();
      if (m.bestLength > m.prevLength || m.prevLength < 2) {
        StoreLiteral<kBlockSymbols>(w[m.windowPos - 1]);
        out.consumedBytes += 1;
      } else {
        StoreMatch<kBlockSymbols>(m.prevLength, m.prevDistance);
        out.consumedBytes += m.prevLength;
        for (int32_t i = m.prevLength - 2; i > 0; i--) {
          Advance();
          Insert(m.windowPos);
        }
        Advance();
        FindMatch(1, m.budgetAfterMatch);
        Clamp();
      }
    } while (m.bytesLeft > 0);
  }
};

template <int kFamily>
void Install(CompressorOperations& ops) {
  ops.beginFirstFile = Finder<kFamily>::BeginFirstFile;
  ops.beginNextFile = Finder<kFamily>::BeginNextFile;
  ops.compressFile = Finder<kFamily>::CompressFile;
}

}  // namespace

int InstallFamily(int32_t dictionaryKb, CompressorOperations& ops) {
  switch (dictionaryKb) {
    case 64: Install<0>(ops); return 1;
    case 128: Install<1>(ops); return 1;
    case 256: Install<2>(ops); return 1;
    case 512: Install<3>(ops); return 1;
    case 1024: Install<4>(ops); return 1;
    default: return 0;
  }
}

}  // namespace hash_chain
