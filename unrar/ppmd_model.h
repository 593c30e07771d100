// The PPM model of RAR 2.9 PPM blocks (order 2..64, up to 256 MB): contexts
// of growing order over the text decoded so far, binary contexts with their
// own adaptive probabilities, secondary escape estimation, and a restart
// from scratch when the memory is full.
//
// Every state the decoder can reach is one the encoder reaches for some
// input, so the model's own invariants hold whatever bytes arrive; the
// checks on the way (a context outside the units, a symbol missing from a
// suffix, a count beyond its total) only make sure of that, and a model
// that fails one is dropped.
#pragma once
#include <cstdint>

#include "unrar/bit_input.h"
#include "unrar/ppmd_alloc.h"

namespace unrar::ppmd {

constexpr int kMaxOrder = 64;

class Model {
 public:
  // A fresh model of MAXORDER (2..64) in MEMORYSIZE bytes; false when the
  // memory cannot be had (the model is then gone).
  bool Start(int maxOrder, uint32_t memorySize);
  // Forgets the model and gives its memory back.
  void Stop();
  bool Alive() const { return minContext_ != nullptr; }
  // Forgets the model after damage; its memory stays for the next restart.
  void Drop() { minContext_ = nullptr; }

  // The next symbol, or -1 on damage (the model is then gone). CODER is the
  // range decoder (ppmd_decode.h).
  template <class Coder>
  int DecodeChar(Coder& rc, BitInput& in);
  // Restarts since Start() because the memory was full.
  unsigned MemoryRestarts() const { return restarts_ > 0 ? restarts_ - 1 : 0; }

 private:
  // The tests' encoder, which codes text with this same model.
  friend class ModelEncoder;

  struct UNRAR_PPMD_MAY_ALIAS State {
    uint8_t symbol;
    uint8_t freq;
    uint16_t successorLow;  // 2-byte halves: states are 6 bytes, 2-aligned
    uint16_t successorHigh;
  };
  // A context with one symbol keeps its state in place of summFreq and stats.
  struct UNRAR_PPMD_MAY_ALIAS Context {
    uint16_t numStats;
    uint16_t summFreq;
    uint32_t stats;
    uint32_t suffix;
  };
  static_assert(sizeof(State) == 6 && sizeof(Context) == kUnitSize);

  // Secondary escape estimation: an adaptive escape count.
  struct See2 {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
    void Init(unsigned initVal);
    unsigned Mean();
    void Update();
  };

  static uint32_t Successor(const State* s) {
    return s->successorLow | uint32_t{s->successorHigh} << 16;
  }
  static void SetSuccessor(State* s, uint32_t v) {
    s->successorLow = static_cast<uint16_t>(v);
    s->successorHigh = static_cast<uint16_t>(v >> 16);
  }
  static State* OneState(Context* c) {
    return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(c) + 2);
  }
  Context* ContextAt(uint32_t offset) const {
    return reinterpret_cast<Context*>(alloc_.Base() + offset);
  }
  State* StatsOf(const Context* c) const {
    return reinterpret_cast<State*>(alloc_.Base() + c->stats);
  }
  uint32_t Offset(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - alloc_.Base());
  }
  // True when OFFSET can hold a unit (a context or a table).
  bool InUnits(uint32_t offset) const {
    return offset >= Offset(alloc_.UnitsStart()) && offset <= alloc_.Size() - kUnitSize;
  }

  void Restart();
  void ClearMask();
  int Fail();
  template <class Coder>
  void DecodeBinSymbol(Coder& rc);
  template <class Coder>
  bool DecodeSymbol1(Coder& rc);
  template <class Coder>
  bool DecodeSymbol2(Coder& rc);
  See2* MakeEscFreq2(int diff);
  void Update1(State* p);
  void Update2(State* p);
  void Rescale();
  State* FindState(Context* c, uint8_t symbol) const;
  Context* CreateSuccessors(bool skip, State* p1);
  Context* CreateChild(Context* parent, State* ps, const State& first);
  // False when the memory ran out (the caller restarts the model).
  bool UpdateModel();

  SubAllocator alloc_;
  Context* minContext_ = nullptr;  // nullptr: no model
  Context* maxContext_ = nullptr;
  State* foundState_ = nullptr;
  int maxOrder_ = 0;
  int orderFall_ = 0;
  int numMasked_ = 0;
  int initEsc_ = 0;
  int32_t runLength_ = 0;
  int32_t initRl_ = 0;
  int prevSuccess_ = 0;
  unsigned hiBitsFlag_ = 0;
  uint8_t escCount_ = 0;
  unsigned restarts_ = 0;
  // The symbol's counts for the range decoder.
  uint32_t low_ = 0, high_ = 0, scale_ = 0;
  uint8_t charMask_[256] = {};
  uint16_t binSumm_[128][64] = {};
  See2 see2_[25][16] = {};
  See2 dummySee2_ = {};
};

}  // namespace unrar::ppmd
