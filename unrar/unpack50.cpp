#include "unrar/unpack50.h"

#include <cstring>

// The item decoding sits in the hot loop; it must not cost a call.
#if defined(__GNUC__)
#define UNRAR_HOT_INLINE inline __attribute__((always_inline))
#else
#define UNRAR_HOT_INLINE inline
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

// A run stops this far before the ring's end: one match and the 15 bytes
// its copy may write past its end fit in it.
constexpr uint32_t kRunMargin = 8192;
static_assert(kRunMargin >= kMaxMatch + 16 && kMinWindow > kRunMargin);

// Kinds of the item tables' entries: what a main symbol starts, and the
// value of the other tables.
enum : uint16_t {
  kItemLiteral,      // the byte
  kItemMatch,        // a new match: its length before the distance bonus; a distance follows
  kItemOldDistance,  // one of the old distances (0..3); a length follows
  kItemRepeatLast,   // the last match again
  kItemFilter,
  kItemValue = 0,    // the value itself
  kItemAligned = 1,  // a distance's bits above the lowest four; an aligned code follows
};

// Slots 0..7 are the lengths 2..9; each later group of four doubles the span.
constexpr SymbolItem LengthItem(uint16_t kind, unsigned slot) {
  if (slot < 8) return {kind, 0, 2 + slot};
  const unsigned bits = slot / 4 - 1;
  return {kind, static_cast<uint8_t>(bits), 2 + ((4u | (slot & 3)) << bits)};
}
SymbolItem DescribeMain(unsigned symbol) {
  if (symbol < 256) return {kItemLiteral, 0, symbol};
  if (symbol == kSymbolFilter) return {kItemFilter, 0, 0};
  if (symbol == kSymbolRepeatLast) return {kItemRepeatLast, 0, 0};
  if (symbol < kSymbolFirstMatch) return {kItemOldDistance, 0, symbol - kSymbolFirstOld};
  return LengthItem(kItemMatch, symbol - kSymbolFirstMatch);
}
SymbolItem DescribeLength(unsigned slot) { return LengthItem(kItemValue, slot); }
// Slots 0..3 are the distances 1..4; each later pair doubles the span. A
// slot that starts beyond the largest window never holds a valid distance.
SymbolItem DescribeDistance(unsigned slot) {
  if (slot < 4) return {kItemValue, 0, 1 + slot};
  const unsigned bits = slot / 2 - 1;
  const uint64_t base = uint64_t{2u | (slot & 1)} << bits;
  if (base >= kMaxWindow50) return {kItemInvalid, 0, 0};
  if (bits < 4) return {kItemValue, static_cast<uint8_t>(bits), static_cast<uint32_t>(base) + 1};
  return {kItemAligned, static_cast<uint8_t>(bits - 4), static_cast<uint32_t>(base >> 4)};
}
SymbolItem DescribeAlign(unsigned symbol) { return {kItemValue, 0, symbol}; }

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
  if (!main_.Build(l, kMainSymbols, DescribeMain) || !dist_.Build(l += kMainSymbols, kDistSymbols, DescribeDistance) ||
      !align_.Build(l += kDistSymbols, kAlignSymbols, DescribeAlign) ||
      !length_.Build(l += kAlignSymbols, kLengthSymbols, DescribeLength))
    return false;
  tablesRead_ = true;
  return true;
}

void Unpack50::ReadFilter(BitBuffer64& in, uint64_t position) {
  // Start (from the next byte) and length: 1 to 4 little-endian bytes each.
  uint32_t fields[2];
  for (uint32_t& field : fields) {
    in.Refill();
    const unsigned bytes = in.ReadBits(2) + 1;
    field = 0;
    for (unsigned i = 0; i < bytes; i++) field |= in.ReadBits(8) << (8 * i);
  }
  in.Refill();
  filter_.start = position + fields[0];
  filter_.length = fields[1];
  filter_.type = static_cast<uint8_t>(in.ReadBits(3));
  filter_.channels = filter_.type == kFilterDelta ? static_cast<uint8_t>(in.ReadBits(5) + 1) : 0;
}

UNRAR_HOT_INLINE Unpack50::Step Unpack50::DecodeItem(BitBuffer64& b, uint64_t e, uint32_t& value,
                                                     uint32_t& distance) {
  const unsigned kind = ItemKind(e);
  const uint32_t v = TakeItem(b, e);
  uint32_t length;
  if (kind == kItemMatch) {
    length = v;
    // A distance code (15 bits), its high bits (26) and an aligned code
    // (15) need a refill of their own.
    b.Refill();
    const uint64_t d = dist_.Find(b);
    const unsigned dkind = ItemKind(d);
    distance = TakeItem(b, d);
    if (dkind == kItemAligned) {
      // The low four bits have a code of their own.
      const uint64_t a = align_.Find(b);
      if (ItemKind(a) != kItemValue) return Step::kBadData;
      distance = (distance << 4) + 1 + TakeItem(b, a);
    } else if (dkind != kItemValue) {
      return Step::kBadData;
    }
    // Far matches are longer: their minimum length grows with distance.
    length += (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
    oldDist_[3] = oldDist_[2];
    oldDist_[2] = oldDist_[1];
    oldDist_[1] = oldDist_[0];
    oldDist_[0] = distance;
  } else if (kind == kItemLiteral) {
    value = v;
    return Step::kLiteral;
  } else if (kind == kItemOldDistance) {
    // One of the old distances, moved to the front.
    distance = oldDist_[v];
    for (unsigned i = v; i > 0; i--) oldDist_[i] = oldDist_[i - 1];
    oldDist_[0] = distance;
    const uint64_t l = length_.Find(b);
    if (ItemKind(l) != kItemValue) return Step::kBadData;
    length = TakeItem(b, l);
  } else if (kind == kItemRepeatLast) {
    value = lastLength_;  // 0 before any match: nothing to copy
    distance = oldDist_[0];
    return Step::kMatch;
  } else {
    return kind == kItemFilter ? Step::kFilter : Step::kBadData;
  }
  lastLength_ = length;
  value = length;
  return Step::kMatch;
}

template <bool kOverrun>
Unpack50::RunEnd Unpack50::RunFast(BitInput& in, Window& window, uint64_t& decoded, size_t stop) {
  uint8_t* const w = window.Data();
  const uint32_t size = window.Mask() + 1;
  const uint32_t start = window.Pos();
  uint32_t limit = window.Room();
  if (limit > size - kRunMargin - start) limit = size - kRunMargin - start;
  const uint32_t runEnd = start + limit;
  // Bytes of this chain lie from LOW up to the position: a match whose
  // source starts there is valid and does not wrap. Others are checked
  // against the whole chain and copied through the ring.
  const uint64_t history = window.Total();
  const uint32_t low = history < start ? start - static_cast<uint32_t>(history) : 0;
  // The buffer loads up to 8 bytes ahead of the position it reports.
  const uint8_t* const stopAt = in.Cursor().data + stop;
  BitBuffer64 b = in.Buffer64();
  uint32_t pos = start;
  RunEnd end = RunEnd::kChecks;

  while (b.next < stopAt && pos < runEnd) {
    b.Refill();
    uint64_t e = main_.Find(b);
    if (ItemKind(e) == kItemLiteral) {
      w[pos++] = static_cast<uint8_t>(TakeItem(b, e));
      // Literals come in runs: a second one fits in the same refill.
      if (pos == runEnd) break;
      e = main_.Find(b);
      if (ItemKind(e) == kItemLiteral) {
        w[pos++] = static_cast<uint8_t>(TakeItem(b, e));
        continue;
      }
      b.Refill();
    }
    uint32_t length, distance;
    const Step step = DecodeItem(b, e, length, distance);
    if (step != Step::kMatch) {
      if (step == Step::kFilter) {
        ReadFilter(b, decoded + (pos - start));
        end = RunEnd::kFilter;
      } else {
        end = RunEnd::kBadData;
      }
      break;
    }
    if (length == 0) continue;
    // A distance of 0 wraps and takes the checked way.
    if (distance - 1u < pos - low) {
      if (kOverrun) CopyNear(w + pos, distance, length);
      else CopyNearExact(w + pos, distance, length);
      pos += length;
      continue;
    }
    // Only bytes of this chain may be reached.
    const uint64_t reach = history + (pos - start);
    if (distance - 1u >= (reach < size ? reach : size)) {
      end = RunEnd::kBadData;
      break;
    }
    pos = CopyInRing(w, size, pos, distance, length);
  }
  in.SetBuffer64(b);
  const uint32_t written = pos - start;
  window.Advance(pos, written);
  decoded += written;
  return end;
}

Unpack50::RunEnd Unpack50::RunOne(BitInput& in, Window& window, uint64_t& decoded) {
  BitBuffer64 b = in.Buffer64();
  // Buffer64() may leave fewer than a whole item's bits counted.
  b.Refill();
  uint32_t value, distance;
  const Step step = DecodeItem(b, main_.Find(b), value, distance);
  RunEnd end = RunEnd::kChecks;
  if (step == Step::kLiteral) {
    window.PutByte(static_cast<uint8_t>(value));
    decoded++;
  } else if (step == Step::kMatch) {
    if (value != 0) {
      // Only bytes of this chain may be reached.
      if (!window.IsValidDistance(distance)) {
        end = RunEnd::kBadData;
      } else {
        window.CopyMatch(distance, value);
        decoded += value;
      }
    }
  } else if (step == Step::kFilter) {
    ReadFilter(b, decoded);
    end = RunEnd::kFilter;
  } else {
    end = RunEnd::kBadData;
  }
  in.SetBuffer64(b);
  return end;
}

Unpack50::RunEnd Unpack50::Run(BitInput& in, Window& window, uint64_t& decoded) {
  // Where the hot loop stops starting items: before the buffer's safe end
  // and well before the block's last byte.
  const uint64_t base = in.BufferOffset();
  const uint64_t blockBytes = blockEnd_ / 8;
  size_t stop = in.SafeEnd();
  if (blockBytes < base + kItemMarginBytes) stop = 0;
  else if (blockBytes - kItemMarginBytes - base < stop) stop = static_cast<size_t>(blockBytes - kItemMarginBytes - base);
  // Near the block's, the buffer's or the ring's end one item at a time.
  const uint32_t size = window.Mask() + 1;
  if (in.Cursor().pos + 8 >= stop || window.Room() == 0 || size <= kRunMargin || window.Pos() >= size - kRunMargin)
    return RunOne(in, window, decoded);
  // Match copies may write 15 bytes past their end while nothing ahead of
  // the position belongs to the chain: before its bytes fill the ring.
  if (window.Total() + window.Room() + kMaxMatch + 16 <= size) return RunFast<true>(in, window, decoded, stop);
  return RunFast<false>(in, window, decoded, stop);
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
