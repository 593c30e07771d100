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
      for (; n > 0 && i < tableSize; n--, i++) lengths[i] = 0;
    } else {
      return false;
    }
  }
  if (in.Overrun()) return false;

  if (audioBlock_) {
    for (unsigned ch = 0; ch < channels_; ch++)
      if (!audio_[ch].Build(lengths + ch * kAudioSymbols, kAudioSymbols)) return false;
  } else {
    if (!main_.Build(lengths, kMainSymbols) ||
        !dist_.Build(lengths + kMainSymbols, kDistSymbols) ||
        !rep_.Build(lengths + kMainSymbols + kDistSymbols, kRepSymbols))
      return false;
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

#ifndef UNRAR_SMALL_DECODER
// The stub decodes only with the careful loop: the fast one does not fit in it.
Unpack20::RunEnd Unpack20::DecodeLzRun(BitInput& in, Window& window, uint64_t& remaining) {
  uint8_t* const w = window.Data();
  const uint32_t size = window.Mask() + 1;
  uint32_t pos = window.Pos();
  // The run never reaches the ring's end, so writes need no mask; the last
  // bytes before it go through the careful loop.
  if (size <= kRunMargin || pos >= size - kRunMargin) return RunEnd::kRingEnd;
  uint64_t limit = remaining < window.Room() ? remaining : window.Room();
  if (limit > size - kRunMargin - pos) limit = size - kRunMargin - pos;
  // Matches may copy 8 bytes past their end when nothing a later match can
  // reach lies there: the ring is larger than the farthest distance.
  const bool overrunOk = size > kMaxDistance + kRunMargin;
  const uint64_t totalBefore = window.Total();
  // The buffer has loaded up to 8 bytes ahead of the position it reports.
  const uint8_t* const stop = in.SafeEndPointer() + 8;
  BitBuffer64 b = in.Buffer64();
  MatchMemory m = matches_;
  uint64_t written = 0;
  RunEnd end = RunEnd::kChecks;

  // One refill covers a whole item: a main code (15 bits), length bits (5),
  // a distance code (15) and distance bits (16) are 51 of the 56.
  while (b.next < stop && written < limit) {
    b.Refill();
    unsigned symbol = main_.Decode(b);
    if (symbol < 256) {
      w[pos++] = static_cast<uint8_t>(symbol);
      written++;
      // Literals come in runs: a second one fits in the same refill (15 of
      // the 41 bits left).
      if (written == limit) break;
      symbol = main_.Decode(b);
      if (symbol < 256) {
        w[pos++] = static_cast<uint8_t>(symbol);
        written++;
        continue;
      }
      b.Refill();
    }
    if (symbol == kSymbolNewTables) {
      end = RunEnd::kNewTables;
      break;
    }
    uint32_t length, distance;
    if (!DecodeMatch(b, m, symbol, length, distance)) {
      end = RunEnd::kBadData;
      break;
    }
    // Only bytes of this chain may be reached (a distance of 0 wraps).
    const uint64_t history = totalBefore + written;
    if (distance - 1u >= (history < size ? history : size)) {
      end = RunEnd::kBadData;
      break;
    }
    const uint64_t left = remaining - written;
    const uint32_t n = left < length ? static_cast<uint32_t>(left) : length;
    written += n;
    if (distance <= pos && overrunOk) {
      uint8_t* d = w + pos;
      const uint8_t* s = d - distance;
      uint8_t* const e = d + n;
      if (distance >= 16) {
        // 16 bytes a step, most matches in one; the last step may run up to
        // 15 bytes past the match.
        do {
          std::memcpy(d, s, 16);
          d += 16;
          s += 16;
        } while (d < e);
      } else if (distance >= 8) {
        do {
          std::memcpy(d, s, 8);
          d += 8;
          s += 8;
        } while (d < e);
      } else if (distance == 1) {
        std::memset(d, s[0], n);
      } else {
        do *d++ = *s++;
        while (d < e);
      }
      pos += n;
    } else {
      pos = CopyInRing(w, size, pos, distance, n);
    }
  }
  in.SetBuffer64(b);
  matches_ = m;
  window.Advance(pos, written);
  remaining -= written;
  // Nothing decoded: the careful loop takes the next item.
  if (end == RunEnd::kChecks && written == 0) return RunEnd::kRingEnd;
  return end;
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
      switch (DecodeLzRun(in, window, remaining)) {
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
  }
  if (in.Overrun()) return DecodeResult::kBadData;
  return window.Flush() ? DecodeResult::kOk : DecodeResult::kStopped;
}

}  // namespace unrar
