/*
 * Builds the context model and changes it after a decoded symbol. DecodeChar leaves the symbol's
 * state in foundState_ and its context in minContext_; UpdateModel then makes the contexts that
 * follow it and adds the symbol to the longer contexts, from maxContext_ down the suffix links. A
 * state's successor is either an offset into the raw text, meaning no context exists yet, or that
 * of a context among the units. When an allocation fails the model may be half changed, so the
 * caller must go through Restart before decoding on.
 */
#include "unrar/ppmd_model.h"

#include <cstring>
#include <utility>

#include "unrar/ppmd_tables.h"

namespace unrar::ppmd {

// The sum starts at initVal times 8, so the first Mean gives initVal back: 10 is stored as 80 with
// shift 3.
void Model::See2::Init(unsigned initVal) {
  shift = kPeriodBits - 4;
  summ = static_cast<uint16_t>(initVal << shift);
  count = 4;
}

bool Model::Start(int maxOrder, uint32_t memorySize) {
  minContext_ = nullptr;
  if (!alloc_.Start(memorySize)) return false;
  maxOrder_ = maxOrder;
  // Stamp 0 is what a cleared mask holds, so counting starts at 1.
  escCount_ = 1;
  restarts_ = 0;
  Restart();
  dummySee2_ = {};
  dummySee2_.shift = kPeriodBits;
  return true;
}

void Model::Stop() {
  minContext_ = maxContext_ = nullptr;
  foundState_ = nullptr;
  alloc_.Stop();
}

int Model::Fail() {
  minContext_ = nullptr;
  return -1;
}

void Model::ClearMask() {
  escCount_ = 1;
  std::memset(charMask_, 0, sizeof charMask_);
}

void Model::Restart() {
  restarts_++;
  std::memset(charMask_, 0, sizeof charMask_);
  alloc_.Init();
  // Order 6 gives -7, order 64 gives -13. While runLength_ is negative, DecodeBinSymbol uses the
  // upper 32 columns.
  initRl_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  // The order-0 context with every symbol once; 1 MB always holds it.
  Context* root = static_cast<Context*>(alloc_.AllocContext());
  minContext_ = maxContext_ = root;
  root->suffix = 0;
  orderFall_ = maxOrder_;
  root->numStats = 256;
  // One count for each of the 256 symbols and one for the escape.
  root->summFreq = 256 + 1;
  State* stats = static_cast<State*>(alloc_.AllocUnits(256 / 2));
  root->stats = Offset(stats);
  // Decoding looks at the previous symbol through foundState_, so it must point at a state even
  // before the first one.
  foundState_ = stats;
  runLength_ = initRl_;
  prevSuccess_ = 0;
  for (unsigned i = 0; i < 256; i++) {
    stats[i].symbol = static_cast<uint8_t>(i);
    stats[i].freq = 1;
    SetSuccessor(&stats[i], 0);
  }
  // The chance of the single symbol grows with its count: in column 0, count 1 starts at 16384 -
  // 15581 / 2 = 8594. Columns that differ just in the upper three bits start alike.
  for (unsigned i = 0; i < 128; i++)
    for (unsigned k = 0; k < 8; k++)
      for (unsigned m = 0; m < 64; m += 8)
        binSumm_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (unsigned i = 0; i < 25; i++)
    for (unsigned k = 0; k < 16; k++) see2_[i][k].Init(5 * i + 10);
}

Model::State* Model::FindState(Context* c, uint8_t symbol) const {
  State* p = StatsOf(c);
  for (State* end = p + c->numStats; p != end; p++)
    if (p->symbol == symbol) return p;
  return nullptr;
}

// Halves the counts of the current context (keeping them sorted, the found
// symbol first) and drops the symbols that fall to zero.
void Model::Rescale() {
  Context* c = minContext_;
  State* const stats = StatsOf(c);
  const unsigned oldNs = c->numStats;
  State* p = foundState_;
  for (; p != stats; p--) std::swap(p[0], p[-1]);
  stats->freq = static_cast<uint8_t>(stats->freq + 4);
  c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
  // What the total holds beyond the symbols' counts is the escape's share; the loop below takes
  // off the remaining old counts.
  int escFreq = c->summFreq - p->freq;
  // Below the full order halving rounds up, so a count of 1 survives. At the full order it drops
  // to 0 and the symbol goes.
  const int adder = orderFall_ != 0;
  p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
  unsigned summ = p->freq;
  for (unsigned i = oldNs - 1; i != 0; i--) {
    escFreq -= (++p)->freq;
    p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
    summ += p->freq;
    if (p[0].freq > p[-1].freq) {
      const State tmp = *p;
      State* p1 = p;
      do {
        p1[0] = p1[-1];
      } while (--p1 != stats && tmp.freq > p1[-1].freq);
      *p1 = tmp;
    }
  }
  c->summFreq = static_cast<uint16_t>(summ);
  if (p->freq == 0) {
    unsigned zeros = 0;
    do {
      zeros++;
    } while ((--p)->freq == 0);
    // Each dropped symbol had a count of 1, which passes to the escape.
    escFreq += zeros;
    c->numStats = static_cast<uint16_t>(c->numStats - zeros);
    if (c->numStats == 1) {
      // Copied first, because freeing the table writes a list link into it. Count and escape are
      // then halved together: 10 and 5 become 5 and 2, then 3 and 1.
      State tmp = *stats;
      do {
        tmp.freq = static_cast<uint8_t>(tmp.freq - (tmp.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      alloc_.FreeUnits(stats, (oldNs + 1) >> 1);
      *(foundState_ = OneState(c)) = tmp;
      return;
    }
  }
  escFreq -= escFreq >> 1;
  c->summFreq = static_cast<uint16_t>(c->summFreq + escFreq);
  const unsigned n0 = (oldNs + 1) >> 1, n1 = (c->numStats + 1u) >> 1;
  if (n0 != n1) c->stats = Offset(alloc_.ShrinkUnits(stats, n0, n1));
  foundState_ = StatsOf(c);
}

Model::Context* Model::CreateChild(Context* parent, State* ps, const State& first) {
  auto* c = static_cast<Context*>(alloc_.AllocContext());
  if (c != nullptr) {
    c->numStats = 1;
    *OneState(c) = first;
    c->suffix = Offset(parent);
    SetSuccessor(ps, Offset(c));
  }
  return c;
}

// Makes the contexts that follow the found symbol in the orders below the
// current one that do not have theirs yet; nullptr when memory runs out.
Model::Context* Model::CreateSuccessors(bool skip, State* p1) {
  Context* pc = minContext_;
  // States that still share this text offset lack their context; the walk down the suffixes
  // collects them in ps, longest first.
  const uint32_t upBranch = Successor(foundState_);
  const uint8_t symbol = foundState_->symbol;
  State* ps[kMaxOrder];
  unsigned n = 0;
  if (!skip) ps[n++] = foundState_;
  if (skip || pc->suffix != 0) {
    State* p = p1;
    if (p != nullptr) pc = ContextAt(pc->suffix);
    for (;;) {
      if (p == nullptr) {
        if (pc->suffix == 0) return nullptr;
        pc = ContextAt(pc->suffix);
        p = pc->numStats != 1 ? FindState(pc, symbol) : OneState(pc);
        if (p == nullptr) return nullptr;
      }
      // A different successor is a context that already exists, and it becomes the parent of the
      // new ones.
      if (Successor(p) != upBranch) {
        pc = ContextAt(Successor(p));
        break;
      }
      if (n == kMaxOrder) return nullptr;
      ps[n++] = p;
      p = nullptr;
      if (pc->suffix == 0) break;
    }
  }
  if (n == 0) return pc;

  // The new contexts start with the symbol that followed in the text.
  State up;
  up.symbol = alloc_.Base()[upBranch];
  SetSuccessor(&up, upBranch + 1);
  if (pc->numStats != 1) {
    if (!InUnits(Offset(pc))) return nullptr;
    const State* p = FindState(pc, up.symbol);
    if (p == nullptr) return nullptr;
    // The first count is estimated from the parent. With count 4, total 20 and 5 symbols, cf is 3
    // and s0 is 12; 6 <= 12 but 15 > 12, so the new count is 2.
    const uint32_t cf = p->freq - 1u;
    const uint32_t s0 = pc->summFreq - pc->numStats - cf;
    if (2 * cf > s0 && s0 == 0) return nullptr;
    up.freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up.freq = OneState(pc)->freq;
  }
  // Goes from the shortest to the longest, since each new context needs the one before as its
  // suffix.
  do {
    pc = CreateChild(pc, ps[--n], up);
    if (pc == nullptr) return nullptr;
  } while (n != 0);
  return pc;
}

bool Model::UpdateModel() {
  const State fs = *foundState_;
  State* p = nullptr;
  if (fs.freq < kMaxFreq / 4 && minContext_->suffix != 0) {
    // The symbol gains in the next lower order as well.
    Context* pc = ContextAt(minContext_->suffix);
    if (pc->numStats != 1) {
      p = StatsOf(pc);
      if (p->symbol != fs.symbol) {
        p = FindState(pc, fs.symbol);
        if (p == nullptr) return false;
        // The first state was ruled out above, so p[-1] exists.
        if (p[0].freq >= p[-1].freq) {
          std::swap(p[0], p[-1]);
          p--;
        }
      }
      if (p->freq < kMaxFreq - 9) {
        p->freq = static_cast<uint8_t>(p->freq + 2);
        pc->summFreq = static_cast<uint16_t>(pc->summFreq + 2);
      }
    } else {
      p = OneState(pc);
      p->freq = static_cast<uint8_t>(p->freq + (p->freq < 32));
    }
  }
  if (orderFall_ == 0) {
    Context* next = CreateSuccessors(true, p);
    if (next == nullptr) return false;
    minContext_ = maxContext_ = next;
    // Set last, because CreateSuccessors reads the old text offset from this state.
    SetSuccessor(foundState_, Offset(next));
    return true;
  }

  alloc_.PutText(fs.symbol);
  uint32_t successor = Offset(alloc_.Text());
  if (alloc_.Text() >= alloc_.UnitsStart()) return false;
  uint32_t fsSuccessor = Successor(&fs);
  if (fsSuccessor != 0) {
    // An offset within the text means that the next context has yet to be made.
    if (fsSuccessor <= Offset(alloc_.Text())) {
      Context* made = CreateSuccessors(false, p);
      if (made == nullptr) return false;
      fsSuccessor = Offset(made);
    }
    // Back at full order, the added states point to the context itself instead of the text, so the
    // byte just put can be taken back if longer contexts are to be extended.
    if (--orderFall_ == 0) {
      successor = fsSuccessor;
      if (maxContext_ != minContext_) alloc_.UngetText();
    }
  } else {
    SetSuccessor(foundState_, successor);
    fsSuccessor = Offset(minContext_);
  }

  // The symbol joins every context from the longest down to the one it was
  // found in.
  const unsigned ns = minContext_->numStats;
  const uint32_t s0 = minContext_->summFreq - ns - (fs.freq - 1u);
  for (Context* pc = maxContext_; pc != minContext_; pc = ContextAt(pc->suffix)) {
    unsigned ns1 = pc->numStats;
    if (ns1 != 1) {
      // A unit holds two states, so an even count means a full table: 4 symbols fill 2 units and
      // need a third, while 3 leave a slot.
      if ((ns1 & 1) == 0) {
        void* grown = alloc_.ExpandUnits(StatsOf(pc), ns1 >> 1);
        if (grown == nullptr) return false;
        pc->stats = Offset(grown);
      }
      pc->summFreq = static_cast<uint16_t>(pc->summFreq + (2 * ns1 < ns) +
                                           2 * ((4 * ns1 <= ns) & (pc->summFreq <= 8 * ns1)));
    } else {
      // The lone state lies where summFreq and stats go, so it is copied out before those are
      // written.
      auto* s = static_cast<State*>(alloc_.AllocUnits(1));
      if (s == nullptr) return false;
      *s = *OneState(pc);
      pc->stats = Offset(s);
      s->freq = static_cast<uint8_t>(s->freq < kMaxFreq / 4 - 1 ? s->freq + s->freq : kMaxFreq - 4);
      pc->summFreq = static_cast<uint16_t>(s->freq + initEsc_ + (ns > 3));
    }
    // Scales the symbol's count to this context. With fs.freq 5, s0 20 and summFreq 30, cf is 360
    // and sf 50; 360 >= 300 gives count 4. With fs.freq 2, cf is 144 and the count 2.
    uint32_t cf = 2 * fs.freq * (pc->summFreq + 6u);
    const uint32_t sf = s0 + pc->summFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      pc->summFreq = static_cast<uint16_t>(pc->summFreq + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      pc->summFreq = static_cast<uint16_t>(pc->summFreq + cf);
    }
    // The table may have moved while growing, so its address is taken afresh.
    State* added = StatsOf(pc) + ns1;
    SetSuccessor(added, successor);
    added->symbol = fs.symbol;
    added->freq = static_cast<uint8_t>(cf);
    pc->numStats = static_cast<uint16_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = ContextAt(fsSuccessor);
  return true;
}

}  // namespace unrar::ppmd
