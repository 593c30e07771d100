// A PPM encoder for the tests: the decoder's model run the other way, with
// a carry-less range encoder, so that streams of any length and memory size
// can be made (RAR's own encoder is not at hand).
#pragma once
#include <cstdint>
#include <vector>

#include "unrar/ppmd_decode.h"
#include "unrar/ppmd_model.h"

namespace unrar::ppmd {

// Turns bytes into PPM blocks by taking a Model through the same moves a decoder makes when it
// reads them back. EncodeChar narrows the interval of a RangeEncoder by the frequencies of the
// current context, escapes to shorter contexts until the byte is found, then lets the model learn
// it. Intervals are coded from the frequencies as they stand before the update, since the reader
// has just those. The two block functions put the header bytes into out first, feed the text
// through one ModelEncoder and call Flush last.
class RangeEncoder {
 public:
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    // total must not exceed range_, or the division gives 0 and the interval vanishes. Normalize
    // leaves range_ at 2^15 or more, so totals up to 32768 fit.
    range_ /= total;
    low_ += start * range_;
    range_ *= size;
    Normalize();
  }
  void EncodeShift(uint32_t start, uint32_t size, unsigned shift) {
    range_ >>= shift;
    low_ += start * range_;
    range_ *= size;
    Normalize();
  }
  void Flush() {
    // low_ itself lies in the final interval, so its four bytes finish the stream. range_ is not
    // set again, so nothing may be encoded afterwards.
    for (int i = 0; i < 4; i++) {
      out.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }
  std::vector<uint8_t> out;

 private:
  void Normalize() {
    for (;;) {
      // Below 2^24 both ends share their top byte, which can go out. If they differ while range_
      // is under 2^15, the range is cut at the next multiple of 2^15, so no carry reaches bytes
      // already written: low_ 0x12FFF000 with range_ 0x2000 is cut to 0x1000, ends at 0x13000000,
      // and 0x12 goes out.
      if ((low_ ^ (low_ + range_)) >= (1u << 24)) {
        if (range_ >= (1u << 15)) break;
        range_ = (0u - low_) & ((1u << 15) - 1);
      }
      out.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  uint32_t low_ = 0, range_ = 0xFFFFFFFF;
};

class ModelEncoder {
 public:
  explicit ModelEncoder(Model& m) : m_(m) {}

  // Codes SYMBOL; false where only an escape from order 0 would do (never
  // for a byte).
  bool EncodeChar(RangeEncoder& rc, uint8_t symbol) {
    Model::Context* c = m_.minContext_;
    if (c->numStats != 1) {
      EncodeSymbol1(rc, symbol);
    } else {
      EncodeBinSymbol(rc, symbol);
    }
    // An escape leaves foundState_ null. A suffix context with no more symbols than are masked has
    // nothing new to offer, so it is passed over without coding an escape.
    while (m_.foundState_ == nullptr) {
      do {
        m_.orderFall_++;
        if (m_.minContext_->suffix == 0) return false;
        m_.minContext_ = m_.ContextAt(m_.minContext_->suffix);
      } while (m_.minContext_->numStats == m_.numMasked_);
      EncodeSymbol2(rc, symbol);
    }
    const uint32_t successor = Model::Successor(m_.foundState_);
    if (m_.orderFall_ == 0 && successor > m_.Offset(m_.alloc_.Text())) {
      m_.minContext_ = m_.maxContext_ = m_.ContextAt(successor);
    } else {
      // False means the model could not grow, so it starts anew. charMask_ marks a symbol by
      // holding escCount_; at 0 the old marks are wiped, or they could match a later count.
      if (!m_.UpdateModel()) {
        m_.Restart();
        m_.escCount_ = 0;
      }
      if (m_.escCount_ == 0) m_.ClearMask();
    }
    return true;
  }

 private:
  void EncodeBinSymbol(RangeEncoder& rc, uint8_t symbol) {
    Model::State* rs = Model::OneState(m_.minContext_);
    m_.hiBitsFlag_ = kTables.hb2Flag[m_.foundState_->symbol];
    const unsigned column = m_.prevSuccess_ +
                            kTables.ns2BsIndex[(m_.ContextAt(m_.minContext_->suffix)->numStats - 1) & 255] +
                            m_.hiBitsFlag_ + 2 * kTables.hb2Flag[rs->symbol] + ((m_.runLength_ >> 26) & 0x20);
    uint16_t& bs = m_.binSumm_[(rs->freq - 1) & 127][column];
    // A hit takes [0, bs) and the escape [bs, kBinScale); then bs rises or falls to suit. freq
    // stops at 128, which keeps freq - 1 inside the 128 rows.
    if (rs->symbol == symbol) {
      rc.EncodeShift(0, bs, kTotBits);
      m_.foundState_ = rs;
      rs->freq = static_cast<uint8_t>(rs->freq + (rs->freq < 128));
      bs = static_cast<uint16_t>(bs + kInterval - BinMean(bs));
      m_.prevSuccess_ = 1;
      m_.runLength_++;
    } else {
      rc.EncodeShift(bs, kBinScale - bs, kTotBits);
      bs = static_cast<uint16_t>(bs - BinMean(bs));
      m_.initEsc_ = kExpEscape[bs >> 10];
      m_.numMasked_ = 1;
      m_.charMask_[rs->symbol] = m_.escCount_;
      m_.prevSuccess_ = 0;
      m_.foundState_ = nullptr;
    }
  }

  void EncodeSymbol1(RangeEncoder& rc, uint8_t symbol) {
    Model::Context* c = m_.minContext_;
    Model::State* p = m_.StatsOf(c);
    const uint32_t scale = c->summFreq;
    if (p->symbol == symbol) {
      rc.Encode(0, p->freq, scale);
      m_.prevSuccess_ = 2u * p->freq > scale;
      m_.runLength_ += m_.prevSuccess_;
      m_.foundState_ = p;
      p->freq = static_cast<uint8_t>(p->freq + 4);
      c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
      if (p->freq > kMaxFreq) m_.Rescale();
      return;
    }
    m_.prevSuccess_ = 0;
    uint32_t low = p->freq;
    for (unsigned i = 1; i < c->numStats; i++) {
      p++;
      if (p->symbol == symbol) {
        rc.Encode(low, p->freq, scale);
        m_.Update1(p);
        return;
      }
      low += p->freq;
    }
    // Must come before foundState_ is cleared. p stands on the last state here, so the mask loop
    // covers the whole context.
    m_.hiBitsFlag_ = kTables.hb2Flag[m_.foundState_->symbol];
    rc.Encode(low, scale - low, scale);
    m_.numMasked_ = c->numStats;
    m_.foundState_ = nullptr;
    for (Model::State* s = m_.StatsOf(c); s <= p; s++) m_.charMask_[s->symbol] = m_.escCount_;
  }

  void EncodeSymbol2(RangeEncoder& rc, uint8_t symbol) {
    Model::Context* c = m_.minContext_;
    const int left = c->numStats - m_.numMasked_;
    Model::See2* see = m_.MakeEscFreq2(left);
    Model::State* ps[256];
    Model::State* p = m_.StatsOf(c);
    uint32_t hiCnt = 0, low = 0;
    Model::State* found = nullptr;
    // The walk goes on past the symbol, because scale needs the frequencies of all unmasked
    // states. With 3, 5 and 2 unmasked and scale_ 4, the second symbol gets 3 to 8 of 14 and the
    // escape 10 to 14.
    for (int i = 0; i < left; i++, p++) {
      while (m_.charMask_[p->symbol] == m_.escCount_) p++;
      if (p->symbol == symbol) {
        found = p;
        low = hiCnt;
      }
      hiCnt += p->freq;
      ps[i] = p;
    }
    const uint32_t scale = m_.scale_ + hiCnt;
    if (found != nullptr) {
      rc.Encode(low, found->freq, scale);
      see->Update();
      m_.Update2(found);
    } else {
      rc.Encode(hiCnt, scale - hiCnt, scale);
      for (int i = 0; i < left; i++) m_.charMask_[ps[i]->symbol] = m_.escCount_;
      see->summ = static_cast<uint16_t>(see->summ + scale);
      m_.numMasked_ = c->numStats;
    }
  }

  Model& m_;
};

// A PPM block of TEXT: restart at ORDER (2..16) in MEGABYTES of memory.
// The PPM data of the files of one solid chain, each a block of its own
// ending with the end-of-file code: the first restarts the model at ORDER
// in MEGABYTES, the others go on with it.
inline std::vector<std::vector<uint8_t>> EncodeSolidPpmFiles(const std::vector<std::vector<uint8_t>>& texts,
                                                             int order, unsigned megabytes) {
  constexpr uint8_t kEscape = 2;
  Model model;
  if (!model.Start(order, megabytes << 20)) return {};
  ModelEncoder enc(model);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& text : texts) {
    RangeEncoder rc;
    // Order 6 in 1 MB gives 0xA5 0x00 for the first file and 0x85 for the others, which carry no
    // memory byte.
    if (out.empty()) {
      rc.out = {static_cast<uint8_t>(0x80 | 0x20 | (order - 1)), static_cast<uint8_t>(megabytes - 1)};
    } else {
      rc.out = {static_cast<uint8_t>(0x80 | (order - 1))};
    }
    for (uint8_t b : text) {
      if (!enc.EncodeChar(rc, b)) return {};
      // The 1 after an escape byte tells the reader that the byte itself is meant; a 2 there ends
      // the file.
      if (b == kEscape && !enc.EncodeChar(rc, 1)) return {};
    }
    if (!enc.EncodeChar(rc, kEscape) || !enc.EncodeChar(rc, 2)) return {};
    rc.Flush();
    out.push_back(rc.out);
  }
  return out;
}

// RESTARTS, when given, counts the restarts for full memory. With ASFILE
// the stream is an entry's whole data: the escape byte (2) escaped and the
// end-of-file code at the end.
inline std::vector<uint8_t> EncodePpmBlock(const std::vector<uint8_t>& text, int order, unsigned megabytes,
                                           unsigned* restarts = nullptr, bool asFile = false) {
  constexpr uint8_t kEscape = 2;
  Model model;
  RangeEncoder rc;
  rc.out = {static_cast<uint8_t>(0x80 | 0x20 | (order - 1)), static_cast<uint8_t>(megabytes - 1)};
  if (!model.Start(order, megabytes << 20)) return {};
  ModelEncoder enc(model);
  for (uint8_t b : text) {
    if (!enc.EncodeChar(rc, b)) return {};
    // Without asFile a 2 in the text stays single, so the reader must take symbols as they come
    // and know the length.
    if (asFile && b == kEscape && !enc.EncodeChar(rc, 1)) return {};
  }
  if (asFile && (!enc.EncodeChar(rc, kEscape) || !enc.EncodeChar(rc, 2))) return {};
  rc.Flush();
  if (restarts != nullptr) *restarts = model.MemoryRestarts();
  return rc.out;
}

}  // namespace unrar::ppmd
