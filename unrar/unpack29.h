// RAR 2.9–4.x decoder (unpack versions 29 and 36): LZ blocks with four
// Huffman tables over a window of up to 4 MB, filter records whose blocks
// of output are transformed before delivery, PPM blocks through a model
// given from outside, and solid chains in which window, tables, distances,
// filters and model carry on from one entry to the next.
#pragma once
#include <cstdint>
#include <vector>

#include "unrar/bit_input.h"
#include "unrar/decode_result.h"
#include "unrar/huffman.h"
#include "unrar/item_table.h"
#include "unrar/unpack29_filters.h"
#include "unrar/window.h"

namespace unrar {

// The PPM model and range decoder of PPM blocks, as this decoder uses it.
class PpmModel {
 public:
  virtual ~PpmModel() = default;
  // Reads a PPM block's header at the byte-aligned position of IN and
  // starts a new model or continues the last one; may change ESCAPECHAR.
  virtual DecodeResult StartBlock(BitInput& in, int& escapeChar) = 0;
  // The next decoded byte, or -1 for damaged data.
  virtual int DecodeChar(BitInput& in) = 0;
  // Start of a chain.
  virtual void Reset() = 0;
};

class Unpack29 {
 public:
  // The model for PPM blocks; without one they are "not supported".
  void SetPpmModel(PpmModel* model) { ppm_ = model; }

  // Start of a chain: forgets tables, distances, filters and model.
  void Reset();

  // Decodes SIZE bytes of one entry into the window from IN, which starts at
  // the entry's first packed byte, and delivers them through the window's
  // sink with every filter applied. The caller resets the decoder and the
  // window for an entry that starts a chain.
  DecodeResult Decode(BitInput& in, Window& window, uint64_t size);

  static constexpr unsigned kMainSymbols = 299;
  static constexpr unsigned kDistSymbols = 60;
  static constexpr unsigned kLowDistSymbols = 17;
  static constexpr unsigned kRepSymbols = 28;
  static constexpr unsigned kTableSize = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepSymbols;

 private:
  // A run stops this far before the ring's end: one match (at most 260
  // bytes) and the 15 bytes its copy may write past its end fit in it.
  static constexpr uint32_t kRunMargin = 512;
  static constexpr uint32_t kMaxDistance = 0x400000;  // the largest distance slot's reach
  static constexpr uint32_t kMaxMatch = 260;           // the longest match, its bonus included
  enum class RunEnd { kChecks, kEndOfBlock, kFilter, kBadData, kRingEnd };
  // What one LZ item turned out to be.
  enum class Step { kLiteral, kMatch, kEndOfBlock, kFilter, kBadData };
  // The distances and lengths a match may repeat; the hot loop works on a
  // local copy, which the window's byte stores cannot alias.
  struct MatchMemory {
    uint32_t oldDist[4];
    uint32_t lastLength;
    uint32_t prevLowDist;
    unsigned lowDistRepeat;
    void RememberDistance(uint32_t distance) {
      oldDist[3] = oldDist[2];
      oldDist[2] = oldDist[1];
      oldDist[1] = oldDist[0];
      oldDist[0] = distance;
    }
  };
  // The LZ hot loop on register copies of reader and window; returns when
  // a refill or flush is due, at symbols 256 and 257, on bad data, or,
  // without decoding anything, near the ring's end. KENTRYTAIL: within the
  // longest match of the entry's end.
  template <bool kEntryTail>
  RunEnd DecodeLzRun(BitInput& in, Window& window, uint64_t& remaining);
  // One item through the window's checked calls (near the ring's or the
  // buffer's end).
  Step DecodeLzItem(BitInput& in, Window& window, uint64_t& remaining);
  // The item that main entry E starts: a literal (VALUE the byte) or a
  // match (VALUE its length, 0 for nothing to copy, and DISTANCE); its bits
  // are taken from B, which holds a whole main code and its length bits.
  Step DecodeItem(BitBuffer64& b, MatchMemory& m, uint64_t e, uint32_t& value, uint32_t& distance) const;
  // The PPM loop: bytes, and behind the escape byte new tables, the end of
  // the file, filter records and matches. Returns for a refill or flush
  // check, at a switch to LZ, or at the end of the file (FILEENDED).
  DecodeResult DecodePpmRun(BitInput& in, Window& window, uint64_t& remaining, bool& fileEnded);

  DecodeResult ReadTables(BitInput& in);
  // Symbol 256: new tables follow, or the file ends (FILEENDED), with or
  // without new tables for the next one.
  DecodeResult ReadEndOfBlock(BitInput& in, bool& fileEnded);
  // Symbol 257: a filter record in the LZ stream.
  DecodeResult ReadFilterRecord(BitInput& in, const Window& window);
  // Reads what may follow a file's last byte: the end-of-file symbol that
  // says whether the next file of the chain brings new tables.
  void ReadTrailer(BitInput& in);
  // The same after a PPM block: the escape byte and the end-of-file code.
  void ReadPpmTrailer(BitInput& in);

  // Copies a match of the PPM stream, cut at the entry's end.
  bool CopyMatch(Window& window, uint32_t distance, uint32_t length, uint64_t& remaining);
  DecodeResult FlushWindow(Window& window) { return filters_.Flush(window, entryStart_); }

  // Entries carry literals and the bases of lengths and distances.
  ItemTable<10> main_;
  ItemTable<9> dist_;
  ItemTable<7> lowDist_;
  ItemTable<8> rep_;
  uint8_t oldLengths_[kTableSize] = {};
  bool tablesRead_ = false;
  bool ppmBlock_ = false;
  MatchMemory matches_ = {};
  int ppmEscape_ = 2;
  PpmModel* ppm_ = nullptr;
  Filters29 filters_;
  std::vector<uint8_t> record_;  // the filter record being read
  uint64_t entryStart_ = 0;  // chain position of the current entry's first byte
};

}  // namespace unrar
