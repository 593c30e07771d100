// RAR 5 decoder (unpack version 50): blocks with their own headers and
// optional new tables, four Huffman tables (main, distance, aligned low
// distance bits, repeat lengths), four old distances and the last length,
// and filters whose output is held back until their whole block is decoded
// (unpack50_filters.h). Window, tables and distances carry over along a
// solid chain; filters never do.
#pragma once
#include <cstdint>

#include "unrar/bit_input.h"
#include "unrar/decode_result.h"
#include "unrar/huffman.h"
#include "unrar/item_table.h"
#include "unrar/unpack50_filters.h"
#include "unrar/window.h"

namespace unrar {

// The largest window this library sets aside for one chain.
constexpr uint32_t kMaxWindow50 = sizeof(void*) >= 8 ? 0x40000000u : 0x10000000u;

class Unpack50 {
 public:
  // Start of a chain: forgets tables and distances.
  void Reset();

  // The window the entry needs: its dictionary, but no more than the chain's
  // bytes so far plus its own (SIZE) can reach; 0 when that exceeds
  // kMaxWindow50.
  static uint32_t WindowLimit(uint64_t dictionary, uint64_t chainBytes, uint64_t size);

  // The size of an entry whose writer did not know it: its last block ends it.
  static constexpr uint64_t kUnknownSize = UINT64_MAX;

  // Decodes SIZE bytes (or kUnknownSize) of one entry from IN, which starts at the entry's
  // first packed byte, through the window (grown as the output needs, up to
  // LIMIT from WindowLimit) and the filters to SINK. The caller resets the
  // decoder and starts a new window chain for an entry that starts a chain.
  DecodeResult Decode(BitInput& in, Window& window, uint32_t limit, uint64_t size,
                      WindowSinkFn sink, void* opaque);

 private:
  static constexpr unsigned kMainSymbols = 306;
  static constexpr unsigned kDistSymbols = 64;
  static constexpr unsigned kAlignSymbols = 16;
  static constexpr unsigned kLengthSymbols = 44;
  static constexpr unsigned kTableSize = kMainSymbols + kDistSymbols + kAlignSymbols + kLengthSymbols;

  enum class RunEnd { kChecks, kFilter, kBadData };
  enum class Step { kLiteral, kMatch, kFilter, kBadData };

  bool ReadBlockHeader(BitInput& in);
  bool ReadTables(BitInput& in);
  // Decodes items into the window until a check is due: the buffer or the
  // block nears its end, the window wants a flush, or a filter record was
  // read (it waits in filter_). Near a block's or the ring's end it decodes
  // one item.
  RunEnd Run(BitInput& in, Window& window, uint64_t& decoded);
  // The hot loop on register copies of reader and window, items starting
  // before STOP in the input buffer. KOVERRUN: match copies may write past
  // their end.
  template <bool kOverrun>
  RunEnd RunFast(BitInput& in, Window& window, uint64_t& decoded, size_t stop);
  RunEnd RunOne(BitInput& in, Window& window, uint64_t& decoded);
  // The item that main entry E starts: a literal (VALUE the byte) or a
  // match (VALUE its length, 0 for nothing to copy, and DISTANCE); its bits
  // are taken from B, which holds a whole main code and its length bits.
  Step DecodeItem(BitBuffer64& b, uint64_t e, uint32_t& value, uint32_t& distance);
  void ReadFilter(BitBuffer64& b, uint64_t position);

  // Entries carry literals and the bases of lengths and distances.
  ItemTable<10> main_;
  ItemTable<9> dist_;
  ItemTable<7> align_;
  ItemTable<8> length_;
  bool tablesRead_ = false;
  uint32_t oldDist_[4] = {};
  uint32_t lastLength_ = 0;

  // The current block: where its bits end, and whether it is the last.
  uint64_t blockEnd_ = 0;
  bool lastBlock_ = false;

  FilterStage filters_;
  PendingFilter filter_;  // read by Run, not yet handed to filters_
};

}  // namespace unrar
