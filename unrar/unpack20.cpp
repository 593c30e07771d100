#include "unrar/unpack20.h"

#include <cstdlib>
#include <cstring>

#include "common/rar20_audio.h"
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

using rar20::kDistBase;
using rar20::kDistBits;
using rar20::kLengthBase;
using rar20::kLengthBits;
using rar20::kShortBase;
using rar20::kShortBits;

constexpr unsigned kSymbolRepeatLast = 256;
constexpr unsigned kSymbolFirstShort = 261;
constexpr unsigned kSymbolNewTables = 269;
constexpr unsigned kSymbolFirstLength = 270;
constexpr unsigned kAudioNewTables = 256;

#ifndef UNRAR_SMALL_DECODER
// Kinds of the item tables' entries: what a main symbol starts, and the
// value of the distance and length tables.
enum : uint16_t {
  kItemLiteral,      // the byte
  kItemMatch,        // a new match: its length before the distance bonus; a distance follows
  kItemShort,        // a match of 2 at this distance
  kItemOldDistance,  // one of the last four distances (1..4 back); a length follows
  kItemRepeatLast,   // the last match again
  kItemNewTables,
  kItemValue = 0,  // distance and length tables: the value itself
};

SymbolItem DescribeMain(unsigned symbol) {
  if (symbol < 256) return {kItemLiteral, 0, symbol};
  if (symbol == kSymbolRepeatLast) return {kItemRepeatLast, 0, 0};
  if (symbol < kSymbolFirstShort) return {kItemOldDistance, 0, symbol - kSymbolRepeatLast};
  if (symbol < kSymbolNewTables) {
    const unsigned slot = symbol - kSymbolFirstShort;
    return {kItemShort, kShortBits[slot], kShortBase[slot] + 1u};
  }
  if (symbol == kSymbolNewTables) return {kItemNewTables, 0, 0};
  const unsigned slot = symbol - kSymbolFirstLength;
  return {kItemMatch, kLengthBits[slot], kLengthBase[slot] + 3u};
}
SymbolItem DescribeDistance(unsigned slot) { return {kItemValue, kDistBits[slot], kDistBase[slot] + 1}; }
SymbolItem DescribeRepeatLength(unsigned slot) { return {kItemValue, kLengthBits[slot], kLengthBase[slot] + 2u}; }
#endif

}  // namespace

void Unpack20::Reset() {
  std::memset(oldLengths_, 0, sizeof oldLengths_);
  tablesRead_ = false;
  audioBlock_ = false;
  channels_ = 1;
  currentChannel_ = 0;
  channelDelta_ = 0;
  std::memset(channel_, 0, sizeof channel_);
  matches_ = MatchMemory{};
}

bool Unpack20::ReadTables(BitInput& in) {
  if (in.NeedsRefill() && !in.Refill()) return false;
  const uint32_t header = in.Peek16();
  audioBlock_ = (header & 0x8000) != 0;
  // Without the keep bit the new lengths are sent whole, not as differences.
  if ((header & 0x4000) == 0) std::memset(oldLengths_, 0, sizeof oldLengths_);
  in.Skip(2);
  unsigned tableSize = kLzTableSize;
  if (audioBlock_) {
    channels_ = ((header >> 12) & 3) + 1;
    if (currentChannel_ >= channels_) currentChannel_ = 0;
    in.Skip(2);
    tableSize = kAudioSymbols * channels_;
  }

  uint8_t bitLengths[19];
  for (uint8_t& b : bitLengths) b = static_cast<uint8_t>(in.ReadBits(4));
  HuffmanTable bitLengthCode;
  if (!bitLengthCode.Build(bitLengths, 19)) return false;

  uint8_t lengths[4 * kAudioSymbols];
  for (unsigned i = 0; i < tableSize;) {
    if (in.NeedsRefill() && !in.Refill()) return false;
    const unsigned symbol = bitLengthCode.Decode(in);
    if (symbol < 16) {
      lengths[i] = static_cast<uint8_t>((symbol + oldLengths_[i]) & 0x0F);
      i++;
    } else if (symbol == 16) {
      if (i == 0) return false;
      unsigned n = in.ReadBits(2) + 3;
      for (; n > 0 && i < tableSize; n--, i++) lengths[i] = lengths[i - 1];
    } else if (symbol == 17 || symbol == 18) {
      unsigned n = symbol == 17 ? in.ReadBits(3) + 3 : in.ReadBits(7) + 11;
      if (n > tableSize - i) n = tableSize - i;
      std::memset(lengths + i, 0, n);
      i += n;
    } else {
      return false;
    }
  }
  if (in.Overrun()) return false;

  if (audioBlock_) {
    for (unsigned ch = 0; ch < channels_; ch++)
      if (!audio_[ch].Build(lengths + ch * kAudioSymbols, kAudioSymbols)) return false;
  } else {
#ifdef UNRAR_SMALL_DECODER
    if (!main_.Build(lengths, kMainSymbols) ||
        !dist_.Build(lengths + kMainSymbols, kDistSymbols) ||
        !rep_.Build(lengths + kMainSymbols + kDistSymbols, kRepSymbols))
      return false;
#else
    if (!main_.Build(lengths, kMainSymbols, DescribeMain) ||
        !dist_.Build(lengths + kMainSymbols, kDistSymbols, DescribeDistance) ||
        !rep_.Build(lengths + kMainSymbols + kDistSymbols, kRepSymbols, DescribeRepeatLength))
      return false;
#endif
  }
  std::memcpy(oldLengths_, lengths, tableSize);
  tablesRead_ = true;
  return true;
}

uint8_t Unpack20::DecodeAudio(unsigned residual) {
  rar20::AudioChannel& v = channel_[currentChannel_];
  const auto r = static_cast<uint8_t>(residual);
  const auto b = static_cast<uint8_t>(rar20::PredictAudioByte(v, channelDelta_) - r);
  rar20::LearnAudioByte(v, channelDelta_, r, b);
  return b;
}

#ifdef UNRAR_SMALL_DECODER
template <class Reader>
UNRAR_HOT_INLINE bool Unpack20::DecodeMatch(Reader& in, MatchMemory& m, unsigned symbol, uint32_t& length,
                                            uint32_t& distance) const {
  if (symbol >= kSymbolFirstLength) {
    const unsigned slot = symbol - kSymbolFirstLength;
    if (slot >= 28) return false;
    length = kLengthBase[slot] + 3u;
    length += in.ReadBits(kLengthBits[slot]);
    const unsigned dslot = dist_.Decode(in);
    if (dslot >= kDistSymbols) return false;
    distance = kDistBase[dslot] + 1;
    distance += in.ReadBits(kDistBits[dslot]);
    // Long distances pay for their extra bits with longer minimum matches.
    if (distance >= 0x2000) {
      length++;
      if (distance >= 0x40000) length++;
    }
  } else if (symbol == kSymbolRepeatLast) {
    length = m.lastLength;
    distance = m.lastDist;
  } else if (symbol < kSymbolFirstShort) {
    distance = m.oldDist[(m.oldDistPtr - (symbol - kSymbolRepeatLast)) & 3];
    const unsigned slot = rep_.Decode(in);
    if (slot >= kRepSymbols) return false;
    length = kLengthBase[slot] + 2u;
    length += in.ReadBits(kLengthBits[slot]);
    if (distance >= 0x101) {
      length++;
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
    }
  } else if (symbol < kSymbolNewTables) {
    const unsigned slot = symbol - kSymbolFirstShort;
    distance = kShortBase[slot] + 1u + in.ReadBits(kShortBits[slot]);
    length = 2;
  } else {
    return false;
  }
  m.Remember(distance, length);
  return true;
}

#else
UNRAR_HOT_INLINE Unpack20::Step Unpack20::DecodeItem(BitBuffer64& b, MatchMemory& m, uint64_t e, uint32_t& value,
                                                     uint32_t& distance) const {
  const unsigned kind = ItemKind(e);
  const uint32_t v = TakeItem(b, e);
  uint32_t length;
  if (kind == kItemMatch) {
    const uint64_t d = dist_.Find(b);
    if (ItemKind(d) != kItemValue) return Step::kBadData;
    distance = TakeItem(b, d);
    // Long distances pay for their extra bits with longer minimum matches.
    length = v + (distance >= 0x2000) + (distance >= 0x40000);
  } else if (kind == kItemLiteral) {
    value = v;
    return Step::kLiteral;
  } else if (kind == kItemShort) {
    distance = v;
    length = 2;
  } else if (kind == kItemOldDistance) {
    distance = m.oldDist[(m.oldDistPtr - v) & 3];
    const uint64_t r = rep_.Find(b);
    if (ItemKind(r) != kItemValue) return Step::kBadData;
    length = TakeItem(b, r) + (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
  } else if (kind == kItemRepeatLast) {
    length = m.lastLength;
    distance = m.lastDist;
  } else {
    return kind == kItemNewTables ? Step::kNewTables : Step::kBadData;
  }
  m.Remember(distance, length);
  value = length;
  return Step::kMatch;
}

// The stub decodes only with the careful loop: the fast one does not fit in it.
template <bool kEntryTail>
Unpack20::RunEnd Unpack20::DecodeLzRun(BitInput& in, Window& window, uint64_t& remaining) {
  uint8_t* const w = window.Data();
  const uint32_t size = window.Mask() + 1;
  const uint32_t start = window.Pos();
  // The run never reaches the ring's end, so writes need no mask; the last
  // bytes before it go through the careful loop.
  if (size <= kRunMargin || start >= size - kRunMargin) return RunEnd::kRingEnd;
  // Matches may copy 15 bytes past their end when nothing a later match can
  // reach lies there: the ring is larger than the farthest distance.
  if (size <= kMaxDistance + kRunMargin) return RunEnd::kRingEnd;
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

  // One refill covers a whole item: a main code and its length bits (20),
  // a distance code and its bits (31) are 51 of the 56.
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
      end = step == Step::kNewTables ? RunEnd::kNewTables : RunEnd::kBadData;
      break;
    }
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

DecodeResult Unpack20::DecodeLzItem(BitInput& in, Window& window, uint64_t& remaining) {
  BitBuffer64 b = in.Buffer64();
  // Buffer64() may leave fewer than a whole item's bits counted.
  b.Refill();
  uint32_t value, distance;
  const Step step = DecodeItem(b, matches_, main_.Find(b), value, distance);
  in.SetBuffer64(b);
  switch (step) {
    case Step::kLiteral:
      window.PutByte(static_cast<uint8_t>(value));
      remaining--;
      return DecodeResult::kOk;
    case Step::kMatch: {
      if (!window.IsValidDistance(distance)) return DecodeResult::kBadData;
      // A match never runs past the entry's end.
      const uint32_t n = remaining < value ? static_cast<uint32_t>(remaining) : value;
      window.CopyMatch(distance, n);
      remaining -= n;
      return DecodeResult::kOk;
    }
    case Step::kNewTables:
      return ReadTables(in) ? DecodeResult::kOk : DecodeResult::kBadData;
    case Step::kBadData:
      break;
  }
  return DecodeResult::kBadData;
}

#endif

DecodeResult Unpack20::Decode(BitInput& in, Window& window, uint64_t size) {
  if (size == 0) return DecodeResult::kOk;
  if (!tablesRead_ && !ReadTables(in)) return DecodeResult::kBadData;
  uint64_t remaining = size;

  while (remaining > 0) {
    if (in.NeedsRefill() && !in.Refill())
      return in.ReadError() ? DecodeResult::kReadError : DecodeResult::kBadData;
    if (window.NeedsFlush() && !window.Flush()) return DecodeResult::kStopped;

#ifndef UNRAR_SMALL_DECODER
    if (!audioBlock_ && in.Cursor().pos < in.SafeEnd() && window.Room() != 0) {
      const RunEnd run = remaining > kMaxMatch ? DecodeLzRun<false>(in, window, remaining)
                                               : DecodeLzRun<true>(in, window, remaining);
      switch (run) {
        case RunEnd::kChecks:
          continue;
        case RunEnd::kNewTables:
          if (!ReadTables(in)) return DecodeResult::kBadData;
          continue;
        case RunEnd::kBadData:
          return DecodeResult::kBadData;
        case RunEnd::kRingEnd:
          break;  // one item of the careful loop below
      }
    }
#endif

    if (audioBlock_) {
      const unsigned symbol = audio_[currentChannel_].Decode(in);
      if (symbol == kAudioNewTables) {
        if (!ReadTables(in)) return DecodeResult::kBadData;
        continue;
      }
      if (symbol > 0xFF) return DecodeResult::kBadData;
      window.PutByte(DecodeAudio(symbol));
      remaining--;
      if (++currentChannel_ == channels_) currentChannel_ = 0;
      continue;
    }

#ifdef UNRAR_SMALL_DECODER
    const unsigned symbol = main_.Decode(in);
    if (symbol < 256) {
      window.PutByte(static_cast<uint8_t>(symbol));
      remaining--;
      continue;
    }

    if (symbol == kSymbolNewTables) {
      if (!ReadTables(in)) return DecodeResult::kBadData;
      continue;
    }
    uint32_t length, distance;
    if (!DecodeMatch(in, matches_, symbol, length, distance)) return DecodeResult::kBadData;
    if (!window.IsValidDistance(distance)) return DecodeResult::kBadData;
    // A match never runs past the entry's end.
    const uint32_t n = remaining < length ? static_cast<uint32_t>(remaining) : length;
    window.CopyMatch(distance, n);
    remaining -= n;
#else
    const DecodeResult r = DecodeLzItem(in, window, remaining);
    if (r != DecodeResult::kOk) return r;
#endif
  }
  if (in.Overrun()) return DecodeResult::kBadData;
  return window.Flush() ? DecodeResult::kOk : DecodeResult::kStopped;
}

}  // namespace unrar
