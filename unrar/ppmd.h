// PPM blocks of RAR 2.9-4.x data: the block header, the model and its range
// decoder. The LZ decoder hands over at a block whose flags byte has bit 7
// set and takes the decoded bytes, escape codes included, one at a time.
#pragma once

#include "unrar/bit_input.h"
#include "unrar/decode_result.h"
#include "unrar/ppmd_model.h"
#include "unrar/ppmd_range.h"

namespace unrar {

class Ppmd {
 public:
  // At a PPM block start: IN is byte-aligned at the block's flags byte (bit 7 set).
  // Reads the flags and the bytes they announce (memory size when the model restarts,
  // a new escape character), restarts or continues the model, and starts the range
  // decoder. Updates escapeChar when the block names one. kBadData for a block that
  // continues a model that does not exist or names an order that cannot be; kNoMemory
  // when the model's memory cannot be had.
  DecodeResult StartBlock(BitInput& in, int& escapeChar);
  // The next decoded byte, or -1 when the data is damaged.
  int DecodeChar(BitInput& in);
  // Start of a new chain: forgets the model.
  void Reset() { model_.Stop(); }

 private:
  ppmd::Model model_;
  ppmd::RangeDecoder range_;
};

}  // namespace unrar
