// RAR 2.0 decoder (unpack versions 20 and 26): LZ blocks with three Huffman
// tables, audio blocks with per-channel delta prediction, and solid chains in
// which window, tables, repeat distances and predictor carry on from one
// entry to the next.
#pragma once
#include <cstdint>

#include "common/rar20_audio.h"
#include "unrar/bit_input.h"
#include "unrar/decode_result.h"
#include "unrar/huffman.h"
#include "unrar/item_table.h"
#include "unrar/unrar.h"
#include "unrar/window.h"

namespace unrar {

class Unpack20 {
 public:
  // Start of a chain: forgets tables, distances and predictor.
  void Reset();

  // Decodes SIZE bytes of one entry into the window from IN, which starts at
  // the entry's first packed byte. The caller resets the decoder and the
  // window for an entry that starts a chain.
  DecodeResult Decode(BitInput& in, Window& window, uint64_t size);

  // What the next entry of the chain is decoded with; false before any
  // tables were read.
  bool ExportChainState(RARChainState20& out) const;

 private:
  static constexpr unsigned kMainSymbols = 298;
  static constexpr unsigned kDistSymbols = 48;
  static constexpr unsigned kRepSymbols = 28;
  static constexpr unsigned kAudioSymbols = 257;
  static constexpr unsigned kLzTableSize = kMainSymbols + kDistSymbols + kRepSymbols;


  // A run stops this far before the ring's end: one match (at most 260
  // bytes) and the 15 bytes its copy may write past its end fit in it.
  static constexpr uint32_t kRunMargin = 512;
  static constexpr uint32_t kMaxDistance = 0x100000;  // the largest distance slot's reach
  static constexpr uint32_t kMaxMatch = 260;           // the longest match, its bonus included

  enum class RunEnd { kChecks, kNewTables, kBadData, kRingEnd };
  bool ReadTables(BitInput& in);
  // The distances a match may repeat; the hot loop works on a local copy,
  // which the window's byte stores cannot alias.
  struct MatchMemory {
    uint32_t oldDist[4];
    unsigned oldDistPtr;
    uint32_t lastDist;
    uint32_t lastLength;
    void Remember(uint32_t distance, uint32_t length) {
      oldDist[oldDistPtr++ & 3] = distance;
      lastDist = distance;
      lastLength = length;
    }
  };
#ifdef UNRAR_SMALL_DECODER
  // Length and distance of a match symbol (256..268, 270..297) and its
  // extra bits; false for a pattern no code covers. Remembers the match.
  template <class Reader>
  bool DecodeMatch(Reader& in, MatchMemory& m, unsigned symbol, uint32_t& length, uint32_t& distance) const;
  HuffmanTable main_, dist_, rep_;
#else
  // The LZ hot loop on register copies of reader and window; returns when
  // a refill or flush is due, at a table switch, on bad data, or, without
  // decoding anything, near the ring's end.
  // KENTRYTAIL: within the longest match of the entry's end.
  template <bool kEntryTail>
  RunEnd DecodeLzRun(BitInput& in, Window& window, uint64_t& remaining);
  // One item near the ring's or the buffer's end, through the window's
  // checked calls.
  DecodeResult DecodeLzItem(BitInput& in, Window& window, uint64_t& remaining);
  enum class Step { kLiteral, kMatch, kNewTables, kBadData };
  // The item that main entry E starts: a literal (VALUE the byte) or a
  // match (LENGTH, DISTANCE, remembered); its bits are taken from B.
  Step DecodeItem(BitBuffer64& b, MatchMemory& m, uint64_t e, uint32_t& value, uint32_t& distance) const;
  // Entries carry literals and the bases of lengths and distances.
  ItemTable<10> main_;
  ItemTable<9> dist_;
  ItemTable<8> rep_;
#endif
  uint8_t DecodeAudio(unsigned residual);
  HuffmanTable audio_[4];
  uint8_t oldLengths_[4 * kAudioSymbols] = {};
  bool tablesRead_ = false;
  bool audioBlock_ = false;
  unsigned channels_ = 1;
  unsigned currentChannel_ = 0;
  int32_t channelDelta_ = 0;
  rar20::AudioChannel channel_[4] = {};
  MatchMemory matches_ = {};
};

}  // namespace unrar
