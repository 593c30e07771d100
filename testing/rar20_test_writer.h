// Hand-made RAR 2.0 streams and archives for the reading library's tests.
//
// The streams use fixed complete codes of two lengths per table (no symbol
// statistics), which keeps the writer tiny while exercising every symbol kind, table
// switches, audio blocks and solid chains; the independent readers accept
// them like any other RAR 2.0 data.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/rar20_audio.h"
#include "common/rar20_slots.h"
#include "testing/rar_archive.h"

namespace rar20_test {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++n_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        n_ = 0;
      }
    }
  }
  Bytes Finish() {
    if (n_ != 0) Put(0, 8 - n_);
    return out_;
  }

 private:
  Bytes out_;
  uint8_t acc_ = 0;
  unsigned n_ = 0;
};

// Canonical codes from lengths, as the decoder assigns them.
struct Code {
  std::vector<uint8_t> length;
  std::vector<uint32_t> code;
  // Complete two-length code: the first `shortCount` symbols get `bits`
  // bits, the rest bits + 1 (every reader accepts complete codes).
  Code(unsigned symbols, unsigned shortCount, unsigned bits) : length(symbols), code(symbols) {
    for (unsigned i = 0; i < symbols; i++) length[i] = static_cast<uint8_t>(i < shortCount ? bits : bits + 1);
    uint32_t next = 0;
    for (unsigned len = 1; len <= 15; len++) {
      next <<= 1;
      for (unsigned i = 0; i < symbols; i++)
        if (length[i] == len) code[i] = next++;
    }
  }
};

class StreamWriter {
 public:
  // keep: the table header's keep bit (lengths sent as differences from
  // the previous block's, which this writer remembers within one stream).
  void LzTables(bool keep = false) {
    w_.Put(0, 1);
    w_.Put(keep ? 1 : 0, 1);
    if (!keep) std::memset(old_, 0, sizeof old_);
    Bytes lengths(main_.length.begin(), main_.length.end());
    lengths.insert(lengths.end(), dist_.length.begin(), dist_.length.end());
    lengths.insert(lengths.end(), rep_.length.begin(), rep_.length.end());
    SendLengths(lengths);
  }

  void AudioTables(unsigned channels, bool keep = false) {
    w_.Put(1, 1);
    w_.Put(keep ? 1 : 0, 1);
    w_.Put(channels - 1, 2);
    if (!keep) std::memset(old_, 0, sizeof old_);
    Bytes lengths;
    for (unsigned ch = 0; ch < channels; ch++)
      lengths.insert(lengths.end(), audio_.length.begin(), audio_.length.end());
    SendLengths(lengths);
  }

  void Literal(uint8_t b) { Main(b); }
  void RepeatLast() { Main(256); }
  void NewTablesSymbol() { Main(269); }
  void AudioSymbol(unsigned s) { w_.Put(audio_.code[s], audio_.length[s]); }

  // A match with a new distance: length as the decoder ends up copying.
  void Match(uint32_t length, uint32_t distance) {
    uint32_t c = length - (distance >= 0x2000) - (distance >= 0x40000);
    unsigned slot = 27;
    while (rar20::kLengthBase[slot] + 3u > c) slot--;
    Main(270 + slot);
    if (rar20::kLengthBits[slot]) w_.Put(c - 3 - rar20::kLengthBase[slot], rar20::kLengthBits[slot]);
    unsigned d = 47;
    while (rar20::kDistBase[d] + 1 > distance) d--;
    w_.Put(dist_.code[d], dist_.length[d]);
    if (rar20::kDistBits[d]) w_.Put(distance - 1 - rar20::kDistBase[d], rar20::kDistBits[d]);
  }

  // Length-2 match at distance 1..256.
  void ShortMatch(uint32_t distance) {
    unsigned slot = 7;
    while (rar20::kShortBase[slot] + 1u > distance) slot--;
    Main(261 + slot);
    w_.Put(distance - 1 - rar20::kShortBase[slot], rar20::kShortBits[slot]);
  }

  // Match at the n-th most recent distance (1..4), length as copied.
  void RepeatDistance(unsigned n, uint32_t length, uint32_t distance) {
    uint32_t v = length - 2 - (distance >= 0x101) - (distance >= 0x2000) - (distance >= 0x40000);
    unsigned slot = 27;
    while (rar20::kLengthBase[slot] > v) slot--;
    Main(256 + n);
    w_.Put(rep_.code[slot], rep_.length[slot]);
    if (rar20::kLengthBits[slot]) w_.Put(v - rar20::kLengthBase[slot], rar20::kLengthBits[slot]);
  }

  // Raw table-coding access for hostile streams.
  BitWriter& Bits() { return w_; }
  Bytes Finish() { return w_.Finish(); }

 private:
  void Main(unsigned s) { w_.Put(main_.code[s], main_.length[s]); }

  void SendLengths(const Bytes& lengths) {
    for (unsigned i = 0; i < 19; i++) w_.Put(bitLength_.length[i], 4);
    for (size_t i = 0; i < lengths.size(); i++) {
      const unsigned s = (lengths[i] - old_[i]) & 0x0F;
      w_.Put(bitLength_.code[s], bitLength_.length[s]);
      old_[i] = lengths[i];
    }
  }

  BitWriter w_;
  uint8_t old_[4 * 257] = {};
  const Code main_{298, 214, 8};
  const Code dist_{48, 16, 5};
  const Code rep_{28, 4, 4};
  const Code audio_{257, 255, 8};
  const Code bitLength_{19, 13, 4};
};

// The encoder's side of the audio prediction, per channel.
struct AudioPredictor {
  rar20::AudioChannel channel[4] = {};
  int32_t channelDelta = 0;

  uint8_t Residual(unsigned ch, uint8_t b) {
    rar20::AudioChannel& v = channel[ch];
    const auto r = static_cast<uint8_t>(rar20::PredictAudioByte(v, channelDelta) - b);
    rar20::LearnAudioByte(v, channelDelta, r, b);
    return r;
  }
};

// ---------------------------------------------------------------------------
// Archives

inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Entry {
  std::string name;
  Bytes content;       // the unpacked bytes (for size and CRC)
  Bytes packed;        // the data as stored in the archive
  uint8_t method = 0x33;
  uint8_t unpVer = 20;
  uint16_t flags = 0;  // e.g. 0x0010 solid, 0x0004 encrypted; dictionary bits
  uint32_t crcOverride = 0;
  bool useCrcOverride = false;
};

using rar_archive::Crc32;

inline Bytes MainHeader(uint16_t flags) { return rar_archive::MainHeader(flags); }

inline rar_archive::FileEntry FileEntryOf(const Entry& e) {
  rar_archive::FileEntry f;
  f.name = e.name;
  f.data = e.packed;
  f.unpSize = static_cast<uint32_t>(e.content.size());
  f.crc = e.useCrcOverride ? e.crcOverride : Crc32(e.content);
  f.flags = e.flags;
  f.fileTime = 0x5A8E4C21;  // 2025-04-14 09:33:02
  f.unpVer = e.unpVer;
  f.method = e.method;
  return f;
}

inline Bytes FileHeader(const Entry& e) { return rar_archive::FileHeader(FileEntryOf(e)); }

inline Bytes BuildArchive(const std::vector<Entry>& entries, uint16_t mainFlags = 0) {
  std::vector<rar_archive::FileEntry> files;
  for (const Entry& e : entries) files.push_back(FileEntryOf(e));
  return rar_archive::Build(files, mainFlags);
}

}  // namespace rar20_test
