// The hash-chain match finder with its lazy parser, as one template over the
// coding it feeds. The RAR 2.0 finders (one per dictionary size) fill the
// symbol buffer for the block encoder; the RAR 1.5 finder hands every item to
// the adaptive coder at once. Window, chains, crowded flags, the chain walk
// and the lazy step are the same code for all of them.
//
// A Coding supplies:
//   kDictionary, kFirstByteMask, kShift, kHashBits   window and 3-byte hash
//   kTwoByteChains          whether length-2 matches are sought
//   TooFar(enc, len, d)     a match of len (at most 4) bytes at distance d
//                           must not be coded
//   BeforeItem(enc, m, consumed) runs before each item is stored
//   Literal(enc, m, byte, consumed), Match(enc, m, length, distance, consumed)
// where m is the parser's working copy of the encoder's match-finder state.
#pragma once
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/match_state.h"
#include "compress/output.h"

namespace chain_finder {

constexpr int32_t kMaxMatch = 256;
constexpr int32_t kLookAheadLimit = 253;  // furthest offset tried for a rarer hash
// The window's bytes beyond its end; every read past the data stays within
// them.
constexpr int32_t kWindowSlack = 600;

// Search budgets by compression type: {ordinary position, right after a match}.
// Type 0 stores (nothing is searched) but keeps type 1's budgets should the
// parser run, so a walk is never unbounded.
constexpr int32_t kBudgets[5][2] = {{5, 6}, {5, 6}, {5, 16}, {32, 64}, {256, 256}};

// Equal bytes of a and b, at most limit; reads up to 7 bytes beyond the limit.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t limit) {
  int32_t len = 0;
  while (len < limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    uint64_t diff = x ^ y;
    if (diff != 0) {
      len += std::countr_zero(diff) >> 3;
      return std::min(len, limit);
    }
    len += 8;
  }
  return limit;
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Asks for a cache line that the parse will need a few positions later; the
// chains and heads are far too large for the caches.
inline void Prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

template <class Coding>
struct Finder {
  static constexpr int32_t kDict = Coding::kDictionary;
  static constexpr int32_t kWindow = 2 * kDict;
  static constexpr uint32_t kShift = Coding::kShift;
  static constexpr uint32_t kFirstShift = 2 * Coding::kShift;
  static constexpr uint32_t kFirstByteMask = Coding::kFirstByteMask;
  static constexpr uint32_t kRollMask = (kFirstByteMask << kShift) | ((1u << kShift) - 1);
  static constexpr int32_t kHashSize = 1 << Coding::kHashBits;
  static constexpr bool kTwoByteChains = Coding::kTwoByteChains;
  // How far ahead of the parse the head of a hash is fetched (measured).
  static constexpr int32_t kPrefetchAhead = 16;
  // How far ahead the first candidate of a hash, its head fetched by then,
  // has its bytes and its link fetched: a walk's first two misses (measured).
  static constexpr int32_t kCandidateAhead = 8;


  // hashHead and prevLink hold positions plus the finder state's chainBase. Each
  // chain raises the base past every entry of the chain before, so an entry
  // not above the base means no position and a new chain needs no clearing
  // of the tables; a slide raises it by D instead of rewriting them. Only
  // entries reached through hashHead are ever followed, so prevLink slots
  // left over from an earlier chain are never read.
  static constexpr int32_t kBaseLimit = INT32_MAX - 2 * kWindow;
  // The crowded flags are kept one bit per hash in the front of the crowded
  // table: 128 KB at most, which stays in the cache where a byte per hash
  // would not.
  static constexpr size_t kCrowdedBytes = kHashSize / 8;

  static uint32_t Hash3(const uint8_t* w) {
    return ((w[0] & kFirstByteMask) << kFirstShift) ^ (static_cast<uint32_t>(w[1]) << kShift) ^ w[2];
  }
  // The hash of the next position from this one's: the same value as Hash3
  // there, for every family (the bits it drops hold only the first byte).
  static uint32_t Roll3(uint32_t h, uint8_t next) { return ((h & kRollMask) << kShift) ^ next; }
  static uint32_t Hash2(const uint8_t* w) { return ((w[0] & 0x0Fu) << 4) ^ w[1]; }

  static void ClearAllCrowded(Encoder& enc) {
    FinderLocal& loc = enc.finderLocal;
    if (loc.dirtyCount > kDirtyCapacity) {
      std::memset(enc.tables.crowded, 0, kCrowdedBytes);
    } else {
      for (int32_t i = 0; i < loc.dirtyCount; i++) enc.tables.crowded[loc.dirty[i]] = 0;
    }
    loc.dirtyCount = 0;
  }

  // One run of the parser over the encoder's state. It works on copies of
  // the state and of the table pointers, which the compiler keeps in
  // registers (a store into the byte tables could otherwise alias any of
  // them), and hands them back with Save before anything outside may look
  // at them.
  struct Run {
    explicit Run(Encoder& e) : enc(e) {}
    Encoder& enc;
    MatchFinderState m = enc.finder;
    uint8_t* const w = enc.tables.window;
    int32_t* const hashHead = enc.tables.hashHead;
    int32_t* const prevLink = enc.tables.prevLink;
    uint8_t* const crowded = enc.tables.crowded;
    FinderLocal& loc = enc.finderLocal;
    // What the look-ahead has found, kept true as the flags change: every
    // position from the parse's next one up to crowdedTo is crowded, and
    // lookAheadEnd (-1: not known) is the one after crowdedTo, whose hash
    // lookAheadHash is not. A look-ahead from a position inside that run
    // takes its end from here, or goes on after crowdedTo, instead of
    // testing the same positions again.
    int32_t crowdedTo = -1;
    int32_t lookAheadEnd = -1;
    uint32_t lookAheadHash = 0;
    // The 3-byte hash kPrefetchAhead positions past windowPos, rolled along
    // for the prefetch.
    uint32_t aheadHash = 0;

    void Save() const { enc.finder = m; }

    bool IsCrowded(uint32_t k) const { return (crowded[k >> 3] >> (k & 7)) & 1; }
    void SetCrowded(uint32_t k) {
      uint8_t& flags = crowded[k >> 3];
      if (((flags >> (k & 7)) & 1) == 0 && k == lookAheadHash && lookAheadEnd >= 0) {
        crowdedTo = lookAheadEnd;
        lookAheadEnd = -1;
      }
      if (flags == 0 && loc.dirtyCount <= kDirtyCapacity) {
        if (loc.dirtyCount < kDirtyCapacity) loc.dirty[loc.dirtyCount] = k >> 3;
        loc.dirtyCount++;
      }
      flags = static_cast<uint8_t>(flags | 1u << (k & 7));
    }
    void ClearCrowded(uint32_t k) {
      uint8_t& flags = crowded[k >> 3];
      if (((flags >> (k & 7)) & 1) == 0) return;
      flags = static_cast<uint8_t>(flags & ~(1u << (k & 7)));
      // The known run now ends at its first position of hash k, if any.
      for (int32_t j = m.windowPos + 1; j <= crowdedTo; j++) {
        if (Hash3(w + j) == k) {
          crowdedTo = j - 1;
          lookAheadEnd = j;
          lookAheadHash = k;
          return;
        }
      }
    }
    void ForgetLookAhead() {
      crowdedTo = -1;
      lookAheadEnd = -1;
    }

    void Insert(int32_t p) {
      prevLink[p & (kDict - 1)] = hashHead[m.hash3];
      hashHead[m.hash3] = p + m.chainBase;
      // Length-2 matches are sought only above D + 256 and within 256 bytes,
      // so a position up to D is never one: the 2-byte chains skip it.
      if constexpr (kTwoByteChains) {
        if (p > kDict) Insert2(p);
      }
    }
    void Insert2(int32_t p) {
      const uint32_t h2 = Hash2(w + p);
      loc.link2[p & 255] = loc.head2[h2];
      loc.head2[h2] = p;
    }

    void Slide() {
      // After a failure (a cancel above all) nothing more is read: the parse
      // runs out here.
      if (EncoderFailed(enc)) {
        m.bytesLeft = 0;
        return;
      }
      std::memmove(w, w + kDict, kDict);
      m.bytesLeft += ReadInput(enc, w + kDict, kDict);
      m.windowPos -= kDict;
      ClearAllCrowded(enc);
      ForgetLookAhead();
      aheadHash = Hash3(w + m.windowPos - 1 + kPrefetchAhead);
      // Every position moves down by D. Raising the base by D keeps the
      // entries as they are, and those that leave the window end up at or
      // below the base: no position. Near the limit the entries are moved
      // once onto a base of 0.
      m.chainBase += kDict;
      if (m.chainBase > kBaseLimit) {
        auto rebase = [from = m.chainBase](int32_t* table, int32_t count) {
          for (int32_t i = 0; i < count; i++) table[i] = table[i] > from ? table[i] - from : 0;
        };
        rebase(hashHead, kHashSize);
        rebase(prevLink, kDict);
        m.chainBase = 0;
      }
      if constexpr (kTwoByteChains) {
        std::memset(loc.head2, 0, sizeof loc.head2);
        std::memset(loc.link2, 0, sizeof loc.link2);
      }
    }

    void Advance() {
      m.bytesLeft--;
      if (++m.windowPos == kWindow) Slide();
      const uint8_t* cur = w + m.windowPos;
      m.hash3 = Roll3(m.hash3, cur[2]);
      // The window's slack covers the bytes read here.
      aheadHash = Roll3(aheadHash, cur[kPrefetchAhead + 2]);
      Prefetch(&hashHead[aheadHash]);
      // The head may change before the parse gets there: only a hint.
      const int32_t at = hashHead[Hash3(cur + kCandidateAhead)] - m.chainBase;
      if (at > 0 && at < kWindow) {
        Prefetch(w + at);
        Prefetch(&prevLink[at & (kDict - 1)]);
      }
    }

    // Advances over count positions inside a match, each put at the head of
    // its chain. Up to the window's end nothing slides, and that part runs
    // on locals.
    void InsertRun(int32_t count) {
      const int32_t plain = std::min(count, kWindow - 1 - m.windowPos);
      if (plain > 0) {
        const int32_t end = m.windowPos + plain;
        if constexpr (kTwoByteChains) {
          InsertPlain<false>(std::min(end, kDict));
          InsertPlain<true>(end);
        } else {
          InsertPlain<false>(end);
        }
        m.bytesLeft -= plain;
      }
      for (int32_t i = std::max(plain, 0); i < count; i++) {
        Advance();
        Insert(m.windowPos);
      }
    }
    // The positions after windowPos up to end, none at the window's end;
    // kPairs: all past D, where they join the 2-byte chains too.
    template <bool kPairs>
    void InsertPlain(int32_t end) {
      int32_t p = m.windowPos;
      if (p >= end) return;
      const int32_t base = m.chainBase;
      uint32_t h = m.hash3;
      uint32_t ahead = aheadHash;
      do {
        p++;
        h = Roll3(h, w[p + 2]);
        ahead = Roll3(ahead, w[p + kPrefetchAhead + 2]);
        Prefetch(&hashHead[ahead]);
        prevLink[p & (kDict - 1)] = hashHead[h];
        hashHead[h] = p + base;
        if constexpr (kPairs) Insert2(p);
      } while (p < end);
      m.windowPos = p;
      m.hash3 = h;
      aheadHash = ahead;
    }

    // Walks the chain of hash k, whose entries c stand for candidates c - s.
    // Raises best (and matchPos) for longer matches, at most limit long.
    void WalkChain(int32_t p, int32_t s, uint32_t k, int32_t budget, int32_t limit, int32_t& best) {
      const uint8_t* cur = w + p;
      const int32_t base = m.chainBase;
      const int32_t low = (p > kDict ? p + s - kDict : s) + base;
      int32_t c = hashHead[k];
      int32_t n = budget;
      while (c > low) {
        if (--n == 0) {
          SetCrowded(k);
          return;
        }
        const int32_t at = c - base;
        // The next link is needed whatever the bytes say: fetch it now.
        Prefetch(&prevLink[at & (kDict - 1)]);
        const int32_t q = at - s;
        // Only a candidate that also matches the last two bytes of the best
        // length so far can beat it (best is at least 2).
        if (Load16(w + q + best - 1) == Load16(cur + best - 1)) {
          int32_t len = MatchLength(w + q, cur, limit);
          // Short matches pay only at short distances.
          if (len > best && !(len <= 4 && Coding::TooFar(enc, len, p - q))) {
            best = len;
            m.matchPos = q;
            if (len == limit) return;
          }
        }
        c = prevLink[at & (kDict - 1)];
      }
      ClearCrowded(k);
    }

    void FindMatch(int32_t threshold, int32_t budget) {
      const int32_t p = m.windowPos;
      int32_t best = std::max(threshold, 2);
      m.matchPos = p;
      uint32_t k = m.hash3;
      int32_t s = 0;
      if (IsCrowded(k)) {
        // The hash is crowded: key the search on a rarer string further on.
        uint32_t h = k;
        if (lookAheadEnd > p && lookAheadEnd - p < kLookAheadLimit) {
          s = lookAheadEnd - p;
          h = lookAheadHash;
        } else {
          if (crowdedTo > p) {
            s = std::min(crowdedTo - p, kLookAheadLimit);
            h = Hash3(w + p + s);
          }
          while (s < kLookAheadLimit) {
            s++;
            h = Roll3(h, w[p + s + 2]);
            if (!IsCrowded(h)) break;
          }
          crowdedTo = p + s - 1;
          lookAheadEnd = p + s;
          lookAheadHash = h;
        }
        // The furthest look-ahead gives up on this position; its hash at
        // the limit is freed instead.
        if (s == kLookAheadLimit)
          ClearCrowded(h);
        else
          WalkChain(p, s, h, budget, kMaxMatch, best);
      } else {
        WalkChain(p, 0, k, budget, kMaxMatch, best);
      }
      if (s > 0 && best <= s + 2) WalkChain(p, 0, k, budget, s + 2, best);
      if (m.matchPos == p) {
        best = 1;
        // Length 2 only within 256 bytes and past the first pass of the window.
        if constexpr (kTwoByteChains) {
          if (p > kDict + 256) {
            for (int32_t c = loc.head2[Hash2(w + p)]; c > p - 256; c = loc.link2[c & 255]) {
              if (w[c] == w[p] && w[c + 1] == w[p + 1]) {
                best = 2;
                m.matchPos = c;
                break;
              }
            }
          }
        }
      }
      Insert(p);
      m.bestLength = best;
    }

    // Cuts the search result to the data left and to the distance rules.
    void Clamp() {
      int32_t d = m.windowPos - m.matchPos;
      if (m.bestLength > m.bytesLeft) {
        if (m.bytesLeft > 4)
          m.bestLength = m.bytesLeft;
        else if (m.bytesLeft >= 3)
          m.bestLength = Coding::TooFar(enc, m.bytesLeft, d) ? 1 : m.bytesLeft;
        else
          m.bestLength = 1;
      }
      // Length 1 stays 1 whatever the rule says.
      if (static_cast<uint32_t>(m.bestLength - 2) < 3 && Coding::TooFar(enc, m.bestLength, d)) m.bestLength = 1;
    }

    void SetBestFromLeft() { m.bestLength = m.bytesLeft < 1 ? m.bytesLeft : 1; }
  };

  static void BeginFirstFile(Encoder& enc) {
    MatchFinderState& finder = enc.finder;
    // The tables are the encoder's own, but the base may stand anywhere up
    // to the limit of the finder that used them last.
    if (finder.chainBase < 0 || finder.chainBase > kBaseLimit - kWindow) {
      std::memset(enc.tables.hashHead, 0, sizeof(int32_t) * kHashSize);
      finder.chainBase = 0;
    } else {
      finder.chainBase += kWindow;
    }
    ClearAllCrowded(enc);
    if constexpr (kTwoByteChains) {
      std::memset(enc.finderLocal.head2, 0, sizeof enc.finderLocal.head2);
      std::memset(enc.finderLocal.link2, 0, sizeof enc.finderLocal.link2);
    }
    Run run(enc);
    MatchFinderState& m = run.m;
    m.bytesLeft = ReadInput(enc, run.w, kWindow);
    // Searches and look-ahead read past the end of the data: what an earlier
    // file left there must not steer them.
    std::memset(run.w + std::max(m.bytesLeft, 0), 0, kWindowSlack);
    m.windowPos = 0;
    m.matchPos = 0;
    run.SetBestFromLeft();
    m.hash3 = Hash3(run.w);
    int32_t type = enc.settings.compressionType;
    if (type >= 0 && type <= 4) {
      m.budgetOrdinary = kBudgets[type][0];
      m.budgetAfterMatch = kBudgets[type][1];
    }
    run.Save();
  }

  static void BeginNextFile(Encoder& enc) {
    Run run(enc);
    MatchFinderState& m = run.m;
    m.bytesLeft = std::max(m.bytesLeft, 0);
    if (m.windowPos < kWindow) {
      ClearAllCrowded(enc);
      m.bytesLeft += ReadInput(enc, run.w + m.windowPos, kWindow - m.windowPos);
    } else {
      run.Slide();
    }
    const uint8_t* w = run.w + m.windowPos;
    m.hash3 = Hash3(w);
    m.matchPos = m.windowPos;
    run.SetBestFromLeft();
    run.Save();
  }

  // The lazy parser: a match is taken unless the next position has a
  // strictly longer one; equal lengths keep the pending match.
  static void CompressFile(Encoder& enc) {
    enc.out.consumedBytes = 0;
    if (enc.finder.bytesLeft <= 0) return;
    Run run(enc);
    MatchFinderState& m = run.m;
    run.aheadHash = Hash3(run.w + m.windowPos + kPrefetchAhead);
    int32_t consumed = 0;
    do {
      m.prevLength = m.bestLength;
      m.prevDistance = m.windowPos - m.matchPos;
      run.Advance();
      run.FindMatch(m.prevLength - 1, m.budgetOrdinary);
      run.Clamp();
      Coding::BeforeItem(enc, m, consumed);
      if (m.bestLength > m.prevLength || m.prevLength < 2) {
        Coding::Literal(enc, m, run.w[m.windowPos - 1], consumed);
        consumed += 1;
      } else {
        Coding::Match(enc, m, m.prevLength, m.prevDistance, consumed);
        consumed += m.prevLength;
        run.InsertRun(m.prevLength - 2);
        run.Advance();
        run.FindMatch(1, m.budgetAfterMatch);
        run.Clamp();
      }
    } while (m.bytesLeft > 0);
    run.Save();
    enc.out.consumedBytes = consumed;
  }

  static void Install(CompressorOperations& ops) {
    ops.beginFirstFile = BeginFirstFile;
    ops.beginNextFile = BeginNextFile;
    ops.compressFile = CompressFile;
  }
};

}  // namespace chain_finder
