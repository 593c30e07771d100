// The range decoder of RAR 2.9 PPM blocks: 32-bit, carry-less, bytes in
// from the packed stream.
#pragma once
#include <cstdint>

#include "unrar/bit_input.h"

namespace unrar::ppmd {

class RangeDecoder {
 public:
  void Start(BitInput& in) {
    low_ = code_ = 0;
    range_ = 0xFFFFFFFF;
    for (int i = 0; i < 4; i++) code_ = code_ << 8 | NextByte(in);
  }

  // The count of the next symbol in a total of SCALE, and the same for a
  // total of 1 << SHIFT. A count at or above the total is damage, which the
  // caller tells; so is a range too narrow for the total (zero here).
  uint32_t Count(uint32_t scale) {
    range_ /= scale;
    return range_ != 0 ? (code_ - low_) / range_ : scale;
  }
  uint32_t ShiftCount(unsigned shift) {
    range_ >>= shift;
    return (code_ - low_) / range_;
  }

  // Takes the symbol of counts [LOW, HIGH) out of the range (LOW < HIGH,
  // which the model sees to: an empty range would never fill up again).
  void Decode(uint32_t low, uint32_t high) {
    low_ += range_ * low;
    range_ *= high - low;
  }

  void Normalize(BitInput& in) {
    // Most symbols leave the range wide enough.
    if ((low_ ^ (low_ + range_)) >= kTop && range_ >= kBottom) return;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      code_ = code_ << 8 | NextByte(in);
      range_ <<= 8;
      low_ <<= 8;
    }
  }

 private:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  // Past the end of the data the bytes are zeros; the input's overrun
  // tells the damage at the next symbol.
  static uint32_t NextByte(BitInput& in) {
    if (in.NeedsRefill()) in.Refill();
    return in.ReadByte();
  }

  uint32_t low_ = 0, code_ = 0, range_ = 0xFFFFFFFF;
};

}  // namespace unrar::ppmd
