#include "unrar/unpack50.h"

#include <cstring>

// The item decoding sits in the hot loop; it must not cost a call.
#if defined(__GNUC__)
#define UNRAR50_INLINE inline __attribute__((always_inline))
#else
#define UNRAR50_INLINE inline
#endif

namespace unrar {
namespace {

constexpr unsigned kSymbolFilter = 256;
constexpr unsigned kSymbolRepeatLast = 257;
constexpr unsigned kSymbolFirstOld = 258;
constexpr unsigned kSymbolFirstMatch = 262;
// The longest match: slot 43 with all its bits, and three more for the
// longest distances.
constexpr uint32_t kMaxMatch = 4097 + 3;
// The smallest window: twice what one item may write ahead of a flush.
constexpr uint32_t kMinWindow = 0x20000;
// The first size of a window that grows with the output.
constexpr uint32_t kFirstWindow = 0x400000;
// Items in the hot loop start at least this far before the block's end,
// which none of them reaches (the longest, a filter record, takes 76 bits).
constexpr uint64_t kItemMarginBytes = 16;

// Up to 26 bits: a cursor or reader hands out at most 16 at a time.
template <class Reader>
UNRAR50_INLINE uint32_t ReadLong(Reader& in, unsigned bits) {
  if (bits <= 16) return in.ReadBits(bits);
  const uint32_t high = in.ReadBits(bits - 16);
  return high << 16 | in.ReadBits(16);
}

template <class Reader>
UNRAR50_INLINE uint32_t LengthOfSlot(Reader& in, unsigned slot) {
  if (slot < 8) return 2 + slot;
  const unsigned bits = slot / 4 - 1;
  return 2 + ((4u | (slot & 3)) << bits) + in.ReadBits(bits);
}

}  // namespace

void Unpack50::Reset() {
  tablesRead_ = false;
  std::memset(oldDist_, 0, sizeof oldDist_);
  lastLength_ = 0;
}

uint32_t Unpack50::WindowLimit(uint64_t dictionary, uint64_t chainBytes, uint64_t size) {
  uint64_t need = chainBytes + size < chainBytes ? UINT64_MAX : chainBytes + size;
  if (need > dictionary) need = dictionary;
  if (need > kMaxWindow50) return 0;
  uint32_t limit = kMinWindow;
  while (limit < need) limit <<= 1;
  return limit;
}

bool Unpack50::ReadBlockHeader(BitInput& in) {
  in.AlignToByte();
  const uint32_t flags = in.ReadBits(8);
  const uint32_t check = in.ReadBits(8);
  const unsigned sizeBytes = ((flags >> 3) & 3) + 1;
  if (sizeBytes == 4) return false;
  uint32_t size = 0;
  for (unsigned i = 0; i < sizeBytes; i++) size |= in.ReadBits(8) << (8 * i);
  if (((0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16)) & 0xFF) != check) return false;
  if (in.Overrun()) return false;
  const uint64_t start = in.BitPosition();
  // The last byte holds 1 to 8 of the block's bits; an empty block ends
  // where it starts.
  blockEnd_ = size == 0 ? start : start + (uint64_t{size} - 1) * 8 + (flags & 7) + 1;
  lastBlock_ = (flags & 0x40) != 0;
  if ((flags & 0x80) && !ReadTables(in)) return false;
  return in.BitPosition() <= blockEnd_;
}

bool Unpack50::ReadTables(BitInput& in) {
  if (in.NeedsRefill() && !in.Refill()) return false;
  HuffmanTable bitLengthCode;
  if (!ReadBitLengthCode(in, bitLengthCode)) return false;

  uint8_t lengths[kTableSize];
  for (unsigned i = 0; i < kTableSize;) {
    if (in.NeedsRefill() && !in.Refill()) return false;
    const unsigned symbol = bitLengthCode.Decode(in);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
    } else if (symbol < 18) {
      // Repeats of the previous length.
      if (i == 0) return false;
      unsigned n = symbol == 16 ? in.ReadBits(3) + 3 : in.ReadBits(7) + 11;
      for (; n > 0 && i < kTableSize; n--, i++) lengths[i] = lengths[i - 1];
    } else if (symbol < kBitLengthSymbols) {
      unsigned n = symbol == 18 ? in.ReadBits(3) + 3 : in.ReadBits(7) + 11;
      for (; n > 0 && i < kTableSize; n--, i++) lengths[i] = 0;
    } else {
      return false;
    }
  }
  if (in.Overrun()) return false;
  const uint8_t* l = lengths;
  if (!main_.Build(l, kMainSymbols) || !dist_.Build(l += kMainSymbols, kDistSymbols) ||
      !align_.Build(l += kDistSymbols, kAlignSymbols) || !length_.Build(l += kAlignSymbols, kLengthSymbols))
    return false;
  tablesRead_ = true;
  return true;
}

template <class Reader>
void Unpack50::ReadFilter(Reader& in, uint64_t position) {
  // Start (from the next byte) and length: 1 to 4 little-endian bytes each.
  uint32_t fields[2];
  for (uint32_t& field : fields) {
    const unsigned bytes = in.ReadBits(2) + 1;
    field = 0;
    for (unsigned i = 0; i < bytes; i++) field |= in.ReadBits(8) << (8 * i);
  }
  filter_.start = position + fields[0];
  filter_.length = fields[1];
  filter_.type = static_cast<uint8_t>(in.ReadBits(3));
  filter_.channels = filter_.type == kFilterDelta ? static_cast<uint8_t>(in.ReadBits(5) + 1) : 0;
}

Unpack50::RunEnd Unpack50::Run(BitInput& in, Window& window, uint64_t& decoded) {
  BitCursor c = in.Cursor();
  // Where the hot loop stops starting items: before the buffer's safe end
  // and well before the block's last byte.
  const uint64_t base = in.BufferOffset();
  const uint64_t blockBytes = blockEnd_ / 8;
  size_t stop = in.SafeEnd();
  if (blockBytes < base + kItemMarginBytes) stop = 0;
  else if (blockBytes - kItemMarginBytes - base < stop) stop = static_cast<size_t>(blockBytes - kItemMarginBytes - base);
  const bool one = c.pos >= stop;
  if (one) {
    stop = c.pos + 1;  // this item only
  }

  uint8_t* const w = window.Data();
  const uint32_t mask = window.Mask();
  const uint32_t size = mask + 1;
  uint32_t pos = window.Pos();
  const uint64_t history = window.Total();
  const uint32_t room = one ? 1 : window.Room();
  uint32_t written = 0;
  RunEnd end = RunEnd::kChecks;

  while (c.pos < stop && written < room) {
    const unsigned symbol = main_.Decode(c);
    if (symbol < 256) {
      w[pos] = static_cast<uint8_t>(symbol);
      pos = (pos + 1) & mask;
      written++;
      if (one) break;
      continue;
    }
    uint32_t length;
    uint64_t distance;
    if (symbol >= kSymbolFirstMatch) {
      if (symbol >= kMainSymbols) {
        end = RunEnd::kBadData;
        break;
      }
      length = LengthOfSlot(c, symbol - kSymbolFirstMatch);
      const unsigned slot = dist_.Decode(c);
      if (slot >= kDistSymbols) {
        end = RunEnd::kBadData;
        break;
      }
      if (slot < 4) {
        distance = 1 + slot;
      } else {
        const unsigned bits = slot / 2 - 1;
        distance = 1 + (uint64_t{2u | (slot & 1)} << bits);
        if (bits < 4) {
          distance += c.ReadBits(bits);
        } else {
          // The low four bits have a code of their own.
          if (bits > 4) distance += uint64_t{ReadLong(c, bits - 4)} << 4;
          const unsigned low = align_.Decode(c);
          if (low >= kAlignSymbols) {
            end = RunEnd::kBadData;
            break;
          }
          distance += low;
        }
      }
      // Far matches are longer: their minimum length grows with distance.
      if (distance > 0x100) {
        length++;
        if (distance > 0x2000) {
          length++;
          if (distance > 0x40000) length++;
        }
      }
      if (distance > size) {
        end = RunEnd::kBadData;
        break;
      }
      oldDist_[3] = oldDist_[2];
      oldDist_[2] = oldDist_[1];
      oldDist_[1] = oldDist_[0];
      oldDist_[0] = static_cast<uint32_t>(distance);
      lastLength_ = length;
    } else if (symbol == kSymbolFilter) {
      ReadFilter(c, decoded + written);
      end = RunEnd::kFilter;
      break;
    } else if (symbol == kSymbolRepeatLast) {
      if (lastLength_ == 0) {
        if (one) break;
        continue;
      }
      length = lastLength_;
      distance = oldDist_[0];
    } else {
      // One of the old distances, moved to the front.
      const unsigned index = symbol - kSymbolFirstOld;
      const uint32_t old = oldDist_[index];
      for (unsigned i = index; i > 0; i--) oldDist_[i] = oldDist_[i - 1];
      oldDist_[0] = old;
      distance = old;
      const unsigned slot = length_.Decode(c);
      if (slot >= kLengthSymbols) {
        end = RunEnd::kBadData;
        break;
      }
      length = LengthOfSlot(c, slot);
      lastLength_ = length;
    }

    // Only bytes of this chain may be reached.
    if (distance == 0 || distance > size || distance > history + written) {
      end = RunEnd::kBadData;
      break;
    }
    const auto d = static_cast<uint32_t>(distance);
    written += length;
    pos = CopyInRing(w, size, pos, d, length);
    if (one) break;
  }
  in.SetCursor(c);
  window.Advance(pos, written);
  decoded += written;
  return end;
}

DecodeResult Unpack50::Decode(BitInput& in, Window& window, uint32_t limit, uint64_t size,
                              WindowSinkFn sink, void* opaque) {
  if (limit == 0) return DecodeResult::kUnsupported;
  if (!window.GrowTo(limit < kFirstWindow ? limit : kFirstWindow)) return DecodeResult::kNoMemory;
  filters_.Start(sink, opaque);
  window.SetSink(FilterStage::Fn, &filters_);
  auto flush = [&]() { return window.Flush(); };
  auto stopped = [&]() { return filters_.OutOfMemory() ? DecodeResult::kNoMemory : DecodeResult::kStopped; };
  auto failed = [&]() { return in.ReadError() ? DecodeResult::kReadError : DecodeResult::kBadData; };

  uint64_t decoded = 0;
  bool inBlock = false;
  for (;;) {
    if (in.NeedsRefill() && !in.Refill()) return failed();
    const uint64_t bit = in.BitPosition();
    if (!inBlock || bit >= blockEnd_) {
      // An item that ran past the block's end is damage.
      if (inBlock && bit > blockEnd_) return DecodeResult::kBadData;
      if (inBlock && lastBlock_) break;
      if (!ReadBlockHeader(in)) return failed();
      inBlock = true;
      continue;  // a block may hold tables only
    }
    if (!tablesRead_) return DecodeResult::kBadData;
    if (window.NeedsFlush() && !flush()) return stopped();
    // A window smaller than its limit holds the whole chain: it grows
    // before a run could wrap it.
    while (window.Size() < limit && window.Total() + window.Size() / 2 + kMaxMatch > window.Size()) {
      const uint32_t bigger = window.Size() * 2;
      if (!window.GrowTo(bigger < limit ? bigger : limit)) return DecodeResult::kNoMemory;
    }
    const RunEnd end = Run(in, window, decoded);
    if (end == RunEnd::kBadData || decoded > size) return DecodeResult::kBadData;
    if (end == RunEnd::kFilter) {
      FilterStage::AddResult added = filters_.Add(filter_);
      if (added == FilterStage::AddResult::kFull) {
        // Passing on what is decoded may finish some of the waiting blocks.
        if (!flush()) return stopped();
        added = filters_.Add(filter_);
      }
      if (added == FilterStage::AddResult::kNoMemory) return DecodeResult::kNoMemory;
      if (added != FilterStage::AddResult::kAdded) return DecodeResult::kBadData;
    }
  }
  if (in.Overrun()) return failed();
  if (size != kUnknownSize && decoded != size) return DecodeResult::kBadData;
  if (!flush()) return stopped();
  // Every filter's block must have been decoded.
  if (!filters_.Idle()) return DecodeResult::kBadData;
  return DecodeResult::kOk;
}

}  // namespace unrar
