/*
 * Unpacks an entry from a mix of Huffman-coded LZ blocks and PPM blocks, and passes filter records
 * found in either to filters_. Decode loops until the entry's size is reached: DecodePpmRun
 * handles PPM data, DecodeLzRun the bulk of LZ data, and single-symbol decoding the stretches near
 * the end of buffered input or room. ReadTables selects the block type and can be reached from
 * both kinds of block. After the last byte a trailer reader consumes the closing marker, which
 * settles through tablesRead_ whether the next entry starts with its own header. Tables, distances
 * and model last until Reset.
 */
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
  // The index is the number of extra bits, the value how many slots have it. Slots 0..3 get bases
  // 0..3, slot 4 starts at 4 and slot 5 at 6 with one bit each, and slot 6 starts at 8 with two.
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
// Bases count from zero and DecodeMatch adds 1, so the largest distance that can be coded equals
// the largest window exactly.
static_assert(kDist.base[Unpack29::kDistSymbols - 1] + (1u << 18) == Window::kMaxSize);

// PPM escape codes: what follows the escape byte.
constexpr int kPpmNewTables = 0;
constexpr int kPpmEndOfFile = 2;
constexpr int kPpmFilter = 3;
constexpr int kPpmLongMatch = 4;
constexpr int kPpmRunOfLast = 5;

}  // namespace

// Puts back the state of a chain's start. ppm_ may be null, in which case ReadTables reports PPM
// blocks as unsupported.
void Unpack29::Reset() {
  std::memset(oldLengths_, 0, sizeof oldLengths_);
  tablesRead_ = false;
  ppmBlock_ = false;
  std::memset(oldDist_, 0, sizeof oldDist_);
  lastLength_ = 0;
  prevLowDist_ = 0;
  lowDistRepeat_ = 0;
  ppmEscape_ = 2;
  if (ppm_) ppm_->Reset();
  filters_.Reset();
}

// Starts a new block at the next byte boundary and chooses its type from the top header bit. It
// sets tablesRead_ only on success, and a failed read leaves its old value in place.
DecodeResult Unpack29::ReadTables(BitInput& in) {
  in.AlignToByte();
  if (in.NeedsRefill() && !in.Refill()) return DecodeResult::kBadData;
  const uint32_t header = in.Peek16();
  if (header & 0x8000) {
    if (!ppm_) return DecodeResult::kUnsupported;
    // The header was only peeked at, so StartBlock begins on the same bits, type bit included.
    const DecodeResult r = ppm_->StartBlock(in, ppmEscape_);
    if (r != DecodeResult::kOk) return r;
    ppmBlock_ = true;
    tablesRead_ = true;
    return DecodeResult::kOk;
  }
  ppmBlock_ = false;
  // Low distance bits are remembered within one LZ block only; a pending repeat must not leak into
  // the next.
  prevLowDist_ = 0;
  lowDistRepeat_ = 0;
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
      // Lengths are differences modulo 16 to the previous table: old 15 plus symbol 2 gives 1.
      lengths[i] = static_cast<uint8_t>((symbol + oldLengths_[i]) & 0x0F);
      i++;
    } else if (symbol < 18) {
      // The previous length again.
      if (i == 0) return DecodeResult::kBadData;
      // Symbol 16 repeats 3..10 times, 17 repeats 11..138 times; 18 and 19 use the same counts for
      // zeros.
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
  // p steps through lengths in the order main, distance, low distance, repeat. The || evaluates
  // left to right, so each step sees the pointer left by the one before.
  if (!main_.Build(p, kMainSymbols) || !dist_.Build(p += kMainSymbols, kDistSymbols) ||
      !lowDist_.Build(p += kDistSymbols, kLowDistSymbols) || !rep_.Build(p + kLowDistSymbols, kRepSymbols))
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

template <class Reader>
UNRAR_HOT_INLINE bool Unpack29::DecodeMatch(Reader& in, unsigned symbol, uint32_t& length, uint32_t& distance) {
  if (symbol >= kSymbolFirstLength) {
    const unsigned slot = symbol - kSymbolFirstLength;
    if (slot >= 28) return false;
    length = kLengthBase[slot] + 3u;
    if (kLengthBits[slot] != 0) length += in.ReadBits(kLengthBits[slot]);
    const unsigned dslot = dist_.Decode(in);
    if (dslot >= kDistSymbols) return false;
    distance = kDist.base[dslot] + 1;
    const unsigned bits = kDist.bits[dslot];
    if (dslot >= kFirstLowDistSlot) {
      // These are the bits above the lowest four. Slot 12 has base 64 and 5 extra bits: a high bit
      // of 1 gives 64 + 1 + 16 = 81, and low symbol 5 makes it 86. Slots 10 and 11 have no high
      // part.
      if (bits > 4) distance += in.ReadBits(bits - 4) << 4;
      if (lowDistRepeat_ > 0) {
        lowDistRepeat_--;
        distance += prevLowDist_;
      } else {
        const unsigned low = lowDist_.Decode(in);
        if (low == kLowDistRepeat) {
          // This match already uses the old low bits once, so 15 more follow without a
          // low-distance symbol, 16 in all.
          lowDistRepeat_ = kLowDistRepeat - 1;
          distance += prevLowDist_;
        } else if (low < kLowDistRepeat) {
          distance += low;
          prevLowDist_ = low;
        } else {
          return false;
        }
      }
    } else if (bits != 0) {
      distance += in.ReadBits(bits);
    }
    // Long distances pay for their extra bits with longer minimum matches.
    if (distance >= 0x2000) {
      length++;
      if (distance >= 0x40000) length++;
    }
    RememberDistance(distance);
  } else if (symbol == kSymbolRepeatLast) {
    length = lastLength_;  // 0 before any match: nothing to copy
    // Returns early because neither the distance order nor the last length changes.
    distance = oldDist_[0];
    return true;
  } else if (symbol < kSymbolFirstShort) {
    // One of the last four distances, moved to the front.
    const unsigned index = symbol - kSymbolFirstRepeat;
    distance = oldDist_[index];
    // With distances 10, 20, 30, 40 and index 2, the list becomes 30, 10, 20, 40; entries behind
    // the chosen one stay put.
    for (unsigned i = index; i > 0; i--) oldDist_[i] = oldDist_[i - 1];
    oldDist_[0] = distance;
    const unsigned slot = rep_.Decode(in);
    if (slot >= kRepSymbols) return false;
    // Here the length starts from 2 rather than 3, and a long distance adds nothing to it.
    length = kLengthBase[slot] + 2u;
    if (kLengthBits[slot] != 0) length += in.ReadBits(kLengthBits[slot]);
  } else {
    const unsigned slot = symbol - kSymbolFirstShort;
    if (slot >= 8) return false;
    distance = kShortBase[slot] + 1u + in.ReadBits(kShortBits[slot]);
    length = 2;
    RememberDistance(distance);
  }
  // Stores the full length, before callers cut it at the entry's end, so a later repeat uses the
  // coded value.
  lastLength_ = length;
  return true;
}

// Works on local copies of the reader and window position, which are written back once after the
// loop. remaining drops by the bytes written.
Unpack29::RunEnd Unpack29::DecodeLzRun(BitInput& in, Window& window, uint64_t& remaining) {
  BitCursor c = in.Cursor();
  const size_t safeEnd = in.SafeEnd();
  uint8_t* const w = window.Data();
  const uint32_t mask = window.Mask();
  const uint32_t size = mask + 1;
  uint32_t pos = window.Pos();
  const uint64_t totalBefore = window.Total();
  // Tested between symbols only: a match can overshoot the part that comes from Room(), while
  // remaining is kept by cutting the match.
  const uint64_t limit = remaining < window.Room() ? remaining : window.Room();
  uint64_t written = 0;
  RunEnd end = RunEnd::kChecks;

  while (c.pos < safeEnd && written < limit) {
    const unsigned symbol = main_.Decode(c);
    if (symbol < 256) {
      w[pos] = static_cast<uint8_t>(symbol);
      pos = (pos + 1) & mask;
      written++;
      continue;
    }
    // The symbol is already consumed here. The caller handles it after the write-back, since
    // reading tables or a record needs the real reader and window total.
    if (symbol == kSymbolEndOfBlock || symbol == kSymbolFilter) {
      end = symbol == kSymbolEndOfBlock ? RunEnd::kEndOfBlock : RunEnd::kFilter;
      break;
    }
    uint32_t length, distance;
    if (!DecodeMatch(c, symbol, length, distance)) {
      end = RunEnd::kBadData;
      break;
    }
    // A repeat before any match has length 0 and distance 0; it must be skipped before the next
    // test, which would call it bad data.
    if (length == 0) continue;
    if (distance == 0 || distance > size || distance > totalBefore + written) {
      end = RunEnd::kBadData;
      break;
    }
    const uint64_t left = remaining - written;
    uint32_t n = left < length ? static_cast<uint32_t>(left) : length;
    written += n;
    pos = CopyInRing(w, size, pos, distance, n);
  }
  in.SetCursor(c);
  window.Advance(pos, written);
  remaining -= written;
  return end;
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

// Looks for the end marker behind an entry's last byte. Two rounds allow for a marker that brings
// new tables, followed by one that ends the file.
void Unpack29::ReadTrailer(BitInput& in) {
  // Only an LZ block ends with a symbol that can be looked at without
  // consuming it; a PPM model would learn from every byte decoded.
  for (int markers = 0; markers < 2 && !ppmBlock_; markers++) {
    if (in.NeedsRefill() && !in.Refill()) return;
    if (in.AtEnd()) return;
    // Decodes on a copy of the cursor, so a symbol that is not the marker stays unread.
    BitCursor c = in.Cursor();
    if (main_.Decode(c) != kSymbolEndOfBlock) return;
    in.SetCursor(c);
    bool fileEnded = false;
    if (ReadEndOfBlock(in, fileEnded) != DecodeResult::kOk) {
      // A failure here does not fail the finished entry; it only makes the next one read its own
      // tables.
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
  // An empty entry that still has packed bytes goes on, because its tables and trailer can matter
  // to the next entry of the chain.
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

    unsigned symbol;
    if (ppmBlock_) {
      const DecodeResult r = DecodePpmRun(in, window, remaining, fileEnded);
      if (r != DecodeResult::kOk) return r;
      continue;
    }
    if (in.Cursor().pos < in.SafeEnd() && window.Room() != 0) {
      switch (DecodeLzRun(in, window, remaining)) {
        case RunEnd::kChecks:
          continue;
        case RunEnd::kEndOfBlock:
          // The run has consumed the symbol but not acted on it; setting it here lets the handlers
          // below serve both paths.
          symbol = kSymbolEndOfBlock;
          break;
        case RunEnd::kFilter:
          symbol = kSymbolFilter;
          break;
        case RunEnd::kBadData:
        default:
          return DecodeResult::kBadData;
      }
    } else {
      symbol = main_.Decode(in);
    }

    if (symbol < 256) {
      window.PutByte(static_cast<uint8_t>(symbol));
      remaining--;
      continue;
    }
    if (symbol == kSymbolEndOfBlock) {
      const DecodeResult r = ReadEndOfBlock(in, fileEnded);
      if (r != DecodeResult::kOk) return r;
      continue;
    }
    if (symbol == kSymbolFilter) {
      const DecodeResult r = ReadFilterRecord(in, window);
      if (r != DecodeResult::kOk) return r;
      continue;
    }
    uint32_t length, distance;
    if (!DecodeMatch(in, symbol, length, distance)) return DecodeResult::kBadData;
    // Length 0 is skipped before CopyMatch can judge the distance, as in the fast loop.
    if (length != 0 && !CopyMatch(window, distance, length, remaining)) return DecodeResult::kBadData;
  }
  // Tested before the trailer is read, so that only the entry's own data counts; looking for a
  // marker may run beyond the input.
  if (in.Overrun()) return DecodeResult::kBadData;
  if (ppmBlock_) ReadPpmTrailer(in);
  else ReadTrailer(in);
  const DecodeResult r = FlushWindow(window);
  if (r != DecodeResult::kOk) return r;
  // A filter's block that runs past the file's end never ran.
  return window.Delivered() == window.Total() ? DecodeResult::kOk : DecodeResult::kBadData;
}

}  // namespace unrar
