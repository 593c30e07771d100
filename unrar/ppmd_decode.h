// Decoding one symbol with the PPM model: the binary and the many-symbol
// contexts, escapes down the suffixes with the symbols seen so far masked,
// and the frequency updates that follow. A template over the coder, which
// gives the counts (the range decoder; the tests drive the model with
// counts of their own).
#pragma once
#include <utility>

#include "unrar/ppmd_model.h"
#include "unrar/ppmd_tables.h"

namespace unrar::ppmd {

// The sum holds the mean times 2^shift. One mean is taken out here and DecodeSymbol2 adds the
// total back on an escape, so the estimate sinks with successes and rises with escapes. A mean of
// zero is returned as 1, which leaves the escape some range.
inline unsigned Model::See2::Mean() {
  const unsigned r = summ >> shift;
  summ = static_cast<uint16_t>(summ - r);
  return r + (r == 0);
}

// Doubling the sum along with the shift keeps the mean but makes later changes weigh half as much.
// From Init's shift 3 and count 4, the fourth call sets count to 3 << 3 = 24 and shift to 4; at
// shift 7 this ends.
inline void Model::See2::Update() {
  if (shift < kPeriodBits && --count == 0) {
    summ = static_cast<uint16_t>(summ + summ);
    count = static_cast<uint8_t>(3 << shift++);
  }
}

template <class Coder>
inline void Model::DecodeBinSymbol(Coder& rc) {
  State* rs = OneState(minContext_);
  // Needs the symbol decoded before this one, so it comes before foundState_ is overwritten.
  hiBitsFlag_ = kTables.hb2Flag[foundState_->symbol];
  // The parts use separate bits: 1 for prevSuccess_, 2 and 4 for the suffix's size, 8 and 16 for
  // the two symbols, 32 for a negative runLength_. The largest sum is 63, the last column.
  const unsigned column = prevSuccess_ + kTables.ns2BsIndex[(ContextAt(minContext_->suffix)->numStats - 1) & 255] +
                          hiBitsFlag_ + 2 * kTables.hb2Flag[rs->symbol] +
                          ((runLength_ >> 26) & 0x20);
  uint16_t& bs = binSumm_[(rs->freq - 1) & 127][column];
  if (rc.ShiftCount(kTotBits) < bs) {
    foundState_ = rs;
    rs->freq = static_cast<uint8_t>(rs->freq + (rs->freq < 128));
    low_ = 0;
    high_ = bs;
    // The rounding in BinMean holds the value between 95 and 16352 of 16384, so neither the symbol
    // nor the escape gets an empty interval.
    bs = static_cast<uint16_t>(bs + kInterval - BinMean(bs));
    prevSuccess_ = 1;
    runLength_ = static_cast<int32_t>(static_cast<uint32_t>(runLength_) + 1);
  } else {
    low_ = bs;
    bs = static_cast<uint16_t>(bs - BinMean(bs));
    high_ = kBinScale;
    initEsc_ = kExpEscape[bs >> 10];
    numMasked_ = 1;
    // escCount_ is the current stamp; entries with another value count as unmasked, so the array
    // needs no clearing between symbols.
    charMask_[rs->symbol] = escCount_;
    prevSuccess_ = 0;
    foundState_ = nullptr;
  }
}

template <class Coder>
inline bool Model::DecodeSymbol1(Coder& rc) {
  Context* c = minContext_;
  State* p = StatsOf(c);
  scale_ = c->summFreq;
  const uint32_t count = rc.Count(scale_);
  if (count >= scale_) return false;
  uint32_t hiCnt = p->freq;
  if (count < hiCnt) {
    // The coder needs the counts as they were, so high_ is set before the increase and Rescale.
    high_ = hiCnt;
    prevSuccess_ = 2 * hiCnt > scale_;
    runLength_ = static_cast<int32_t>(static_cast<uint32_t>(runLength_) + prevSuccess_);
    foundState_ = p;
    hiCnt += 4;
    p->freq = static_cast<uint8_t>(hiCnt);
    c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
    if (hiCnt > kMaxFreq) Rescale();
    low_ = 0;
    return true;
  }
  if (foundState_ == nullptr) return false;
  prevSuccess_ = 0;
  // With counts 5, 3, 1 and a total of 11, count 8 gives the third symbol the interval [8, 9),
  // while 9 or 10 is the escape, [9, 11).
  for (unsigned i = c->numStats - 1; (hiCnt += (++p)->freq) <= count;) {
    if (--i == 0) {
      // Not in this context: every symbol of it is masked below.
      hiBitsFlag_ = kTables.hb2Flag[foundState_->symbol];
      low_ = hiCnt;
      high_ = scale_;
      numMasked_ = c->numStats;
      foundState_ = nullptr;
      for (State* s = StatsOf(c); s <= p; s++) charMask_[s->symbol] = escCount_;
      return true;
    }
  }
  high_ = hiCnt;
  low_ = hiCnt - p->freq;
  Update1(p);
  return true;
}

inline Model::See2* Model::MakeEscFreq2(int diff) {
  Context* c = minContext_;
  if (c->numStats == 256) {
    scale_ = 1;
    return &dummySee2_;
  }
  const int numStats = c->numStats;
  See2* see = &see2_[kTables.ns2Index[diff - 1]]
                    [(diff < ContextAt(c->suffix)->numStats - numStats) + 2 * (c->summFreq < 11 * numStats) +
                     4 * (numMasked_ > diff) + hiBitsFlag_];
  scale_ = see->Mean();
  return see;
}

template <class Coder>
inline bool Model::DecodeSymbol2(Coder& rc) {
  Context* c = minContext_;
  // Symbols masked in longer contexts also occur in their suffix, so a subtraction gives the
  // number still open; the loop below confirms it.
  const int left = c->numStats - numMasked_;
  if (left <= 0) return false;
  See2* see = MakeEscFreq2(left);
  // The unmasked symbols, in table order.
  State* ps[256];
  State* const end = StatsOf(c) + c->numStats;
  uint32_t hiCnt = 0;
  int n = 0;
  for (State* s = StatsOf(c); s != end; s++) {
    const bool unmasked = charMask_[s->symbol] != escCount_;
    ps[n] = s;
    n += unmasked;
    hiCnt += unmasked ? s->freq : 0u;
  }
  if (n != left) return false;
  scale_ += hiCnt;
  const uint32_t count = rc.Count(scale_);
  if (count >= scale_) return false;
  if (count < hiCnt) {
    State** pps = ps;
    hiCnt = 0;
    while ((hiCnt += (*pps)->freq) <= count) pps++;
    State* const p = *pps;
    high_ = hiCnt;
    low_ = hiCnt - p->freq;
    see->Update();
    Update2(p);
  } else {
    low_ = hiCnt;
    high_ = scale_;
    for (int i = 0; i < left; i++) charMask_[ps[i]->symbol] = escCount_;
    // Example: with sum 80 and shift 3, Mean took 10 and left 70; unmasked counts of 6 make the
    // total 16, so the sum becomes 86.
    see->summ = static_cast<uint16_t>(see->summ + scale_);
    numMasked_ = c->numStats;
  }
  return true;
}

inline void Model::Update1(State* p) {
  foundState_ = p;
  p->freq = static_cast<uint8_t>(p->freq + 4);
  minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
  // DecodeSymbol1 handles the first state itself, so p[-1] exists here. Without a swap the count
  // is at most its neighbour's, hence within kMaxFreq, and needs no Rescale.
  if (p[0].freq > p[-1].freq) {
    std::swap(p[0], p[-1]);
    foundState_ = --p;
    if (p->freq > kMaxFreq) Rescale();
  }
}

inline void Model::Update2(State* p) {
  foundState_ = p;
  p->freq = static_cast<uint8_t>(p->freq + 4);
  minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
  if (p->freq > kMaxFreq) Rescale();
  // A new stamp unmasks everything at once. When it wraps to 0, DecodeChar clears the array, as
  // old stamps would match again.
  escCount_++;
  runLength_ = initRl_;
}

template <class Coder>
int Model::DecodeChar(Coder& rc, BitInput& in) {
  if (minContext_ == nullptr || !InUnits(Offset(minContext_))) return Fail();
  if (minContext_->numStats != 1) {
    if (!InUnits(minContext_->stats) || !DecodeSymbol1(rc)) return Fail();
  } else {
    DecodeBinSymbol(rc);
  }
  if (high_ <= low_) return Fail();
  rc.Decode(low_, high_);
  while (foundState_ == nullptr) {
    // An escape: on to the next shorter context with unmasked symbols.
    rc.Normalize(in);
    // A suffix with as many symbols as are masked has nothing new to offer and is passed over,
    // though orderFall_ still counts it.
    do {
      orderFall_++;
      if (minContext_->suffix == 0 || !InUnits(minContext_->suffix)) return Fail();
      minContext_ = ContextAt(minContext_->suffix);
    } while (minContext_->numStats == numMasked_);
    if (!InUnits(minContext_->stats) || !DecodeSymbol2(rc) || high_ <= low_) return Fail();
    rc.Decode(low_, high_);
  }
  const int symbol = foundState_->symbol;
  const uint32_t successor = Successor(foundState_);
  // An offset beyond the text is a context already made, so the model just steps there. After an
  // escape orderFall_ is above zero, and UpdateModel runs.
  if (orderFall_ == 0 && successor > Offset(alloc_.Text())) {
    minContext_ = maxContext_ = ContextAt(successor);
  } else {
    if (!UpdateModel()) {
      Restart();
      escCount_ = 0;
    }
    if (escCount_ == 0) ClearMask();
  }
  rc.Normalize(in);
  return symbol;
}

}  // namespace unrar::ppmd
