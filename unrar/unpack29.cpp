#include "unrar/unpack29.h"

#include <cstring>

#include "common/rar20_slots.h"

// The match decoding sits in both loops; in the hot one it must not cost a call.
#if defined(__GNUC__)
#define UNRAR_HOT_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define UNRAR_HOT_INLINE __forceinline
#else
#define UNRAR_HOT_INLINE inline
#endif

namespace unrar {
namespace {

using rar20::kLengthBase;
using rar20::kLengthBits;
using rar20::kShortBase;
using rar20::kShortBits;

// The main alphabet continues after the literals with 256 end of block, 257 filter, 258 last match
// again, 259..262 recent distances, 263..270 two-byte matches and length slots from 271 on.
constexpr unsigned kSymbolEndOfBlock = 256;
constexpr unsigned kSymbolFilter = 257;
constexpr unsigned kSymbolRepeatLast = 258;
constexpr unsigned kSymbolFirstRepeat = 259;
constexpr unsigned kSymbolFirstShort = 263;
constexpr unsigned kSymbolFirstLength = 271;
// Distance slots from this one on send their lowest four bits through the
// low-distance table.
constexpr unsigned kFirstLowDistSlot = 10;
constexpr unsigned kLowDistRepeat = 16;  // low-distance symbol: the last low bits again

// Distance slots: four of 0 extra bits, two each of 1..15, fourteen of 16
// and twelve of 18 extra bits, up to 4 MB.
struct DistSlots {
  uint32_t base[Unpack29::kDistSymbols] = {};
  uint8_t bits[Unpack29::kDistSymbols] = {};
};
constexpr DistSlots MakeDistSlots() {
  DistSlots t;
  constexpr uint8_t kCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  uint32_t base = 0;
  unsigned slot = 0;
  for (unsigned bits = 0; bits < 19; bits++) {
    for (unsigned j = 0; j < kCounts[bits]; j++, slot++) {
      t.base[slot] = base;
      t.bits[slot] = static_cast<uint8_t>(bits);
      base += 1u << bits;
    }
  }
  return t;
}
constexpr DistSlots kDist = MakeDistSlots();
static_assert(kDist.base[Unpack29::kDistSymbols - 1] + (1u << 18) == Window::kMaxSize);
static_assert((kDist.base[kFirstLowDistSlot] & 15) == 0 && kDist.bits[kFirstLowDistSlot] >= 4);

// Kinds of the item tables' entries: what a main symbol starts, and the
// value of the other tables.
enum : uint16_t {
  kItemLiteral,      // the byte
  kItemMatch,        // a new match: its length before the distance bonus; a distance follows
  kItemShort,        // a match of 2 at this distance
  kItemOldDistance,  // one of the last four distances (0..3); a length follows
  kItemRepeatLast,   // the last match again
  kItemEndOfBlock,
  kItemFilter,
  kItemValue = 0,    // the value itself
  kItemAligned = 1,  // a distance's bits above the lowest four; a low-distance code follows
};

SymbolItem DescribeMain(unsigned symbol) {
  if (symbol < 256) return {kItemLiteral, 0, symbol};
  if (symbol == kSymbolEndOfBlock) return {kItemEndOfBlock, 0, 0};
  if (symbol == kSymbolFilter) return {kItemFilter, 0, 0};
  if (symbol == kSymbolRepeatLast) return {kItemRepeatLast, 0, 0};
  if (symbol < kSymbolFirstShort) return {kItemOldDistance, 0, symbol - kSymbolFirstRepeat};
  if (symbol < kSymbolFirstLength) {
    const unsigned slot = symbol - kSymbolFirstShort;
    return {kItemShort, kShortBits[slot], kShortBase[slot] + 1u};
  }
  const unsigned slot = symbol - kSymbolFirstLength;
  return {kItemMatch, kLengthBits[slot], kLengthBase[slot] + 3u};
}
SymbolItem DescribeDistance(unsigned slot) {
  // From slot 10 on the bases are multiples of 16.
  if (slot >= kFirstLowDistSlot)
    return {kItemAligned, static_cast<uint8_t>(kDist.bits[slot] - 4), kDist.base[slot] >> 4};
  return {kItemValue, kDist.bits[slot], kDist.base[slot] + 1};
}
SymbolItem DescribeLowDistance(unsigned symbol) { return {kItemValue, 0, symbol}; }
SymbolItem DescribeRepeatLength(unsigned slot) { return {kItemValue, kLengthBits[slot], kLengthBase[slot] + 2u}; }

// PPM escape codes: what follows the escape byte.
constexpr int kPpmNewTables = 0;
constexpr int kPpmEndOfFile = 2;
constexpr int kPpmFilter = 3;
constexpr int kPpmLongMatch = 4;
constexpr int kPpmRunOfLast = 5;

}  // namespace

void Unpack29::Reset() {
  std::memset(oldLengths_, 0, sizeof oldLengths_);
  tablesRead_ = false;
  ppmBlock_ = false;
  matches_ = MatchMemory{};
  ppmEscape_ = 2;
  if (ppm_) ppm_->Reset();
  filters_.Reset();
}

DecodeResult Unpack29::ReadTables(BitInput& in) {
  in.AlignToByte();
  if (in.NeedsRefill() && !in.Refill()) return DecodeResult::kBadData;
  const uint32_t header = in.Peek16();
  if (header & 0x8000) {
    if (!ppm_) return DecodeResult::kUnsupported;
    const DecodeResult r = ppm_->StartBlock(in, ppmEscape_);
    if (r != DecodeResult::kOk) return r;
    ppmBlock_ = true;
    tablesRead_ = true;
    return DecodeResult::kOk;
  }
  ppmBlock_ = false;
  matches_.prevLowDist = 0;
  matches_.lowDistRepeat = 0;
  // Without the keep bit the new lengths are sent whole, not as differences.
  if ((header & 0x4000) == 0) std::memset(oldLengths_, 0, sizeof oldLengths_);
  in.Skip(2);

  HuffmanTable bitLengthCode;
  if (!ReadBitLengthCode(in, bitLengthCode)) return DecodeResult::kBadData;

  uint8_t lengths[kTableSize];
  for (unsigned i = 0; i < kTableSize;) {
    if (in.NeedsRefill() && !in.Refill()) return DecodeResult::kBadData;
    const unsigned symbol = bitLengthCode.Decode(in);
    if (symbol < 16) {
      lengths[i] = static_cast<uint8_t>((symbol + oldLengths_[i]) & 0x0F);
      i++;
    } else if (symbol < 18) {
      // The previous length again.
      if (i == 0) return DecodeResult::kBadData;
      unsigned n = symbol == 16 ? in.ReadBits(3) + 3 : in.ReadBits(7) + 11;
      for (; n > 0 && i < kTableSize; n--, i++) lengths[i] = lengths[i - 1];
    } else if (symbol < 20) {
      unsigned n = symbol == 18 ? in.ReadBits(3) + 3 : in.ReadBits(7) + 11;
      for (; n > 0 && i < kTableSize; n--, i++) lengths[i] = 0;
    } else {
      return DecodeResult::kBadData;
    }
  }
  if (in.Overrun()) return DecodeResult::kBadData;
  const uint8_t* p = lengths;
  if (!main_.Build(p, kMainSymbols, DescribeMain) || !dist_.Build(p += kMainSymbols, kDistSymbols, DescribeDistance) ||
      !lowDist_.Build(p += kDistSymbols, kLowDistSymbols, DescribeLowDistance) ||
      !rep_.Build(p + kLowDistSymbols, kRepSymbols, DescribeRepeatLength))
    return DecodeResult::kBadData;
  std::memcpy(oldLengths_, lengths, kTableSize);
  tablesRead_ = true;
  return DecodeResult::kOk;
}

// Reads the bits behind an end-of-block symbol: 1 means new tables within the same file, 00 the
// file ends and its tables stay in use, 01 the file ends and the next one reads a header first.
DecodeResult Unpack29::ReadEndOfBlock(BitInput& in, bool& fileEnded) {
  const uint32_t bits = in.Peek16();
  if (bits & 0x8000) {
    in.Skip(1);
    return ReadTables(in);
  }
  // The file ends; the second bit says whether the next file of the chain
  // starts with tables of its own.
  in.Skip(2);
  fileEnded = true;
  tablesRead_ = (bits & 0x4000) == 0;
  return DecodeResult::kOk;
}

DecodeResult Unpack29::ReadFilterRecord(BitInput& in, const Window& window) {
  const uint8_t firstByte = static_cast<uint8_t>(in.ReadBits(8));
  // The low three bits give sizes 1..6 directly. A result of 7 adds one more byte (10 gives 17),
  // and 8 means the size follows in 16 bits, where 0 gives an empty record.
  size_t size = (firstByte & 7) + 1u;
  if (size == 7) size = in.ReadBits(8) + 7u;
  else if (size == 8) size = in.ReadBits(16);
  record_.resize(size);
  for (size_t i = 0; i < size; i++) {
    if (in.NeedsRefill() && !in.Refill()) return DecodeResult::kBadData;
    record_[i] = static_cast<uint8_t>(in.ReadBits(8));
  }
  if (in.Overrun()) return DecodeResult::kBadData;
  // The record is tied to the output position reached so far, so this must run before further
  // bytes are written.
  return filters_.AddRecord(firstByte, record_.data(), size, window.Total());
}

UNRAR_HOT_INLINE Unpack29::Step Unpack29::DecodeItem(BitBuffer64& b, MatchMemory& m, uint64_t e, uint32_t& value,
                                                     uint32_t& distance) const {
  const unsigned kind = ItemKind(e);
  const uint32_t v = TakeItem(b, e);
  uint32_t length;
  if (kind == kItemMatch) {
    length = v;
    // A distance code (15 bits), its high bits (14) and a low-distance code
    // (15) need a refill of their own.
    b.Refill();
    const uint64_t d = dist_.Find(b);
    const unsigned dkind = ItemKind(d);
    distance = TakeItem(b, d);
    if (dkind == kItemAligned) {
      // The lowest four bits have a table of their own.
      distance = (distance << 4) + 1;
      if (m.lowDistRepeat > 0) {
        m.lowDistRepeat--;
        distance += m.prevLowDist;
      } else {
        const uint64_t l = lowDist_.Find(b);
        if (ItemKind(l) != kItemValue) return Step::kBadData;
        const uint32_t low = TakeItem(b, l);
        if (low == kLowDistRepeat) {
          m.lowDistRepeat = kLowDistRepeat - 1;
          distance += m.prevLowDist;
        } else {
          distance += low;
          m.prevLowDist = low;
        }
      }
    } else if (dkind != kItemValue) {
      return Step::kBadData;
    }
    // Long distances pay for their extra bits with longer minimum matches.
    length += (distance >= 0x2000) + (distance >= 0x40000);
    m.RememberDistance(distance);
  } else if (kind == kItemLiteral) {
    value = v;
    return Step::kLiteral;
  } else if (kind == kItemShort) {
    distance = v;
    length = 2;
    m.RememberDistance(distance);
  } else if (kind == kItemOldDistance) {
    // One of the last four distances, moved to the front.
    distance = m.oldDist[v];
    for (unsigned i = v; i > 0; i--) m.oldDist[i] = m.oldDist[i - 1];
    m.oldDist[0] = distance;
    const uint64_t r = rep_.Find(b);
    if (ItemKind(r) != kItemValue) return Step::kBadData;
    length = TakeItem(b, r);
  } else if (kind == kItemRepeatLast) {
    value = m.lastLength;  // 0 before any match: nothing to copy
    distance = m.oldDist[0];
    return Step::kMatch;
  } else if (kind == kItemEndOfBlock) {
    return Step::kEndOfBlock;
  } else {
    return kind == kItemFilter ? Step::kFilter : Step::kBadData;
  }
  m.lastLength = length;
  value = length;
  return Step::kMatch;
}

template <bool kEntryTail>
Unpack29::RunEnd Unpack29::DecodeLzRun(BitInput& in, Window& window, uint64_t& remaining) {
  uint8_t* const w = window.Data();
  const uint32_t size = window.Mask() + 1;
  const uint32_t start = window.Pos();
  // The run never reaches the ring's end, so writes need no mask; the last
  // bytes before it go through the careful loop. Matches may copy 15 bytes
  // past their end when nothing a later match can reach lies there: the
  // ring is larger than the farthest distance.
  if (size <= kMaxDistance + kRunMargin || start >= size - kRunMargin) return RunEnd::kRingEnd;
  // Away from the entry's end items start only where the longest match
  // still ends within it, so no match needs cutting; the entry's last bytes
  // take the run that cuts them.
  uint64_t limit = kEntryTail ? remaining : remaining - kMaxMatch;
  if (limit > window.Room()) limit = window.Room();
  if (limit > size - kRunMargin - start) limit = size - kRunMargin - start;
  const uint32_t runEnd = start + static_cast<uint32_t>(limit);
  // The entry's end as a position of the run (beyond the ring when it goes on).
  const uint64_t entryEnd = start + remaining;
  // Bytes of this chain lie from LOW up to the position: a match whose
  // source starts there is valid and does not wrap. Others are checked
  // against the whole chain and copied through the ring.
  const uint64_t totalBefore = window.Total();
  const uint32_t low = totalBefore < start ? start - static_cast<uint32_t>(totalBefore) : 0;
  // The buffer has loaded up to 8 bytes ahead of the position it reports.
  const uint8_t* const stop = in.SafeEndPointer() + 8;
  BitBuffer64 b = in.Buffer64();
  MatchMemory m = matches_;
  uint32_t pos = start;
  RunEnd end = RunEnd::kChecks;

  while (b.next < stop && pos < runEnd) {
    b.Refill();
    uint64_t e = main_.Find(b);
    if (ItemKind(e) == kItemLiteral) {
      w[pos++] = static_cast<uint8_t>(TakeItem(b, e));
      // Literals come in runs: a second one fits in the same refill (15 of
      // the 41 bits left).
      if (pos == runEnd) break;
      e = main_.Find(b);
      if (ItemKind(e) == kItemLiteral) {
        w[pos++] = static_cast<uint8_t>(TakeItem(b, e));
        continue;
      }
      b.Refill();
    }
    uint32_t length, distance;
    const Step step = DecodeItem(b, m, e, length, distance);
    if (step != Step::kMatch) {
      end = step == Step::kEndOfBlock ? RunEnd::kEndOfBlock
            : step == Step::kFilter   ? RunEnd::kFilter
                                      : RunEnd::kBadData;
      break;
    }
    if (length == 0) continue;
    const uint32_t n = kEntryTail && entryEnd - pos < length ? static_cast<uint32_t>(entryEnd - pos) : length;
    // A distance of 0 wraps and takes the checked way.
    if (distance - 1u < pos - low) {
      CopyNear(w + pos, distance, n);
      pos += n;
      continue;
    }
    // Only bytes of this chain may be reached.
    const uint64_t history = totalBefore + (pos - start);
    if (distance - 1u >= (history < size ? history : size)) {
      end = RunEnd::kBadData;
      break;
    }
    pos = CopyInRing(w, size, pos, distance, n);
  }
  in.SetBuffer64(b);
  matches_ = m;
  const uint32_t written = pos - start;
  window.Advance(pos, written);
  remaining -= written;
  // Nothing decoded: the careful loop takes the next item.
  if (end == RunEnd::kChecks && written == 0) return RunEnd::kRingEnd;
  return end;
}

Unpack29::Step Unpack29::DecodeLzItem(BitInput& in, Window& window, uint64_t& remaining) {
  BitBuffer64 b = in.Buffer64();
  // Buffer64() may leave fewer than a whole item's bits counted.
  b.Refill();
  uint32_t value, distance;
  const Step step = DecodeItem(b, matches_, main_.Find(b), value, distance);
  in.SetBuffer64(b);
  if (step == Step::kLiteral) {
    window.PutByte(static_cast<uint8_t>(value));
    remaining--;
  } else if (step == Step::kMatch && value != 0 && !CopyMatch(window, distance, value, remaining)) {
    return Step::kBadData;
  }
  return step;
}

// Checked copy for the single-symbol path and PPM blocks. It cuts the match at the entry's end,
// and on false neither window nor remaining has changed.
bool Unpack29::CopyMatch(Window& window, uint32_t distance, uint32_t length, uint64_t& remaining) {
  if (!window.IsValidDistance(distance)) return false;
  const uint32_t n = remaining < length ? static_cast<uint32_t>(remaining) : length;
  window.CopyMatch(distance, n);
  remaining -= n;
  return true;
}

// Decodes PPM symbols until the entry is full, a flush is due, 4096 items are done or an escape
// code needs the caller. kOk therefore does not mean the entry is finished; Decode calls again
// while bytes remain.
DecodeResult Unpack29::DecodePpmRun(BitInput& in, Window& window, uint64_t& remaining, bool& fileEnded) {
  for (unsigned items = 0; remaining > 0 && items < 4096 && !window.NeedsFlush(); items++) {
    if (in.NeedsRefill() && !in.Refill())
      return in.ReadError() ? DecodeResult::kReadError : DecodeResult::kBadData;
    const int c = ppm_->DecodeChar(in);
    if (c < 0) return DecodeResult::kBadData;
    if (c != ppmEscape_) {
      window.PutByte(static_cast<uint8_t>(c));
      remaining--;
      continue;
    }
    const int code = ppm_->DecodeChar(in);
    switch (code) {
      case kPpmNewTables:
        // The new block may be LZ, so control goes back to Decode, which looks at ppmBlock_ again.
        return ReadTables(in);
      case kPpmEndOfFile:
        // Reached only while bytes are still owed, so Decode reports bad data on its next pass.
        fileEnded = true;
        return DecodeResult::kOk;
      case kPpmFilter: {
        const int first = ppm_->DecodeChar(in);
        if (first < 0) return DecodeResult::kBadData;
        size_t size = (first & 7) + 1u;
        // The same size rule as in LZ blocks, but with bytes from the model. For the two-byte form
        // the high byte comes first: 1 and 44 give 300.
        if (size >= 7) {
          const int b1 = ppm_->DecodeChar(in);
          const int b2 = size == 8 ? ppm_->DecodeChar(in) : 0;
          if (b1 < 0 || b2 < 0) return DecodeResult::kBadData;
          size = size == 7 ? static_cast<size_t>(b1) + 7 : static_cast<size_t>(b1) << 8 | static_cast<size_t>(b2);
        }
        record_.resize(size);
        for (size_t i = 0; i < size; i++) {
          if (in.NeedsRefill() && !in.Refill()) return DecodeResult::kBadData;
          const int b = ppm_->DecodeChar(in);
          if (b < 0) return DecodeResult::kBadData;
          record_[i] = static_cast<uint8_t>(b);
        }
        return filters_.AddRecord(static_cast<uint8_t>(first), record_.data(), size, window.Total());
      }
      case kPpmLongMatch: {
        // Distance (3 bytes, high first) and length (1 byte).
        uint32_t distance = 0;
        for (int i = 0; i < 3; i++) {
          const int b = ppm_->DecodeChar(in);
          if (b < 0) return DecodeResult::kBadData;
          distance = distance << 8 | static_cast<uint32_t>(b);
        }
        const int length = ppm_->DecodeChar(in);
        if (length < 0) return DecodeResult::kBadData;
        // Coded values start at distance 2 and length 32, so the length range is 32..287.
        if (!CopyMatch(window, distance + 2, static_cast<uint32_t>(length) + 32, remaining))
          return DecodeResult::kBadData;
        continue;
      }
      case kPpmRunOfLast: {
        const int length = ppm_->DecodeChar(in);
        if (length < 0) return DecodeResult::kBadData;
        // Distance 1 repeats the last byte written, 4..259 times.
        if (!CopyMatch(window, 1, static_cast<uint32_t>(length) + 4, remaining)) return DecodeResult::kBadData;
        continue;
      }
      default:
        // 1 (and any other code): the escape byte itself.
        if (code < 0) return DecodeResult::kBadData;
        window.PutByte(static_cast<uint8_t>(c));
        remaining--;
        continue;
    }
  }
  return DecodeResult::kOk;
}

void Unpack29::ReadTrailer(BitInput& in) {
  // Only an LZ block ends with a symbol that can be looked at without
  // consuming it; a PPM model would learn from every byte decoded.
  for (int markers = 0; markers < 2 && !ppmBlock_; markers++) {
    if (in.NeedsRefill() && !in.Refill()) return;
    if (in.AtEnd()) return;
    BitBuffer64 b = in.Buffer64();
    b.Refill();
    const uint64_t e = main_.Find(b);
    if (ItemKind(e) != kItemEndOfBlock) return;
    TakeItem(b, e);
    in.SetBuffer64(b);
    bool fileEnded = false;
    if (ReadEndOfBlock(in, fileEnded) != DecodeResult::kOk) {
      tablesRead_ = false;
      return;
    }
    if (fileEnded) return;
  }
}

void Unpack29::ReadPpmTrailer(BitInput& in) {
  // The model learns from every byte, so the end code is decoded, not
  // looked at. After it (or none) the next file of the chain starts with a
  // block header of its own: the model goes on, the range decoder starts
  // afresh on the new file's bytes. Only new tables behind the code here
  // carry on.
  if (ppm_->DecodeChar(in) == ppmEscape_ && ppm_->DecodeChar(in) == kPpmNewTables &&
      ReadTables(in) == DecodeResult::kOk) {
    // If the new tables opened an LZ block, that block can carry an end marker of its own, which
    // has to be consumed as well.
    if (!ppmBlock_) ReadTrailer(in);
    return;
  }
  tablesRead_ = false;
}

DecodeResult Unpack29::Decode(BitInput& in, Window& window, uint64_t size) {
  entryStart_ = window.Total();
  // Filtered blocks never span files.
  filters_.ClearPending();
  if (size == 0 && in.AtEnd()) return DecodeResult::kOk;
  if (!tablesRead_) {
    const DecodeResult r = ReadTables(in);
    if (r != DecodeResult::kOk) return r;
  }
  uint64_t remaining = size;
  bool fileEnded = false;

  while (remaining > 0) {
    if (in.NeedsRefill() && !in.Refill())
      return in.ReadError() ? DecodeResult::kReadError : DecodeResult::kBadData;
    if (window.NeedsFlush()) {
      const DecodeResult r = FlushWindow(window);
      if (r != DecodeResult::kOk) return r;
    }
    if (fileEnded) return DecodeResult::kBadData;  // the stream ends before the file does

    if (ppmBlock_) {
      const DecodeResult r = DecodePpmRun(in, window, remaining, fileEnded);
      if (r != DecodeResult::kOk) return r;
      continue;
    }
    Step step = Step::kLiteral;
    RunEnd run = RunEnd::kRingEnd;
    if (in.Cursor().pos < in.SafeEnd() && window.Room() != 0)
      run = remaining > kMaxMatch ? DecodeLzRun<false>(in, window, remaining) : DecodeLzRun<true>(in, window, remaining);
    switch (run) {
      case RunEnd::kChecks:
        continue;
      case RunEnd::kEndOfBlock:
        step = Step::kEndOfBlock;
        break;
      case RunEnd::kFilter:
        step = Step::kFilter;
        break;
      case RunEnd::kBadData:
        return DecodeResult::kBadData;
      case RunEnd::kRingEnd:
        step = DecodeLzItem(in, window, remaining);
        break;
    }
    if (step == Step::kEndOfBlock) {
      const DecodeResult r = ReadEndOfBlock(in, fileEnded);
      if (r != DecodeResult::kOk) return r;
    } else if (step == Step::kFilter) {
      const DecodeResult r = ReadFilterRecord(in, window);
      if (r != DecodeResult::kOk) return r;
    } else if (step == Step::kBadData) {
      return DecodeResult::kBadData;
    }
  }
  if (in.Overrun()) return DecodeResult::kBadData;
  if (ppmBlock_) ReadPpmTrailer(in);
  else ReadTrailer(in);
  const DecodeResult r = FlushWindow(window);
  if (r != DecodeResult::kOk) return r;
  // A filter's block that runs past the file's end never ran.
  return window.Delivered() == window.Total() ? DecodeResult::kOk : DecodeResult::kBadData;
}

}  // namespace unrar
