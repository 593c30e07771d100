// The filter stage of RAR 2.9 data: records read from the compressed stream
// name a filter program and a block of the output; the block's bytes are
// held back in the window until all of them are there, then replaced by
// the filter's output.
//
// Archives carry only the six standard programs (x86 calls, x86 calls and
// jumps, Itanium branches, byte deltas, RGB images, audio); they are known
// by the length and CRC-32 of their code and run natively here. Any other
// program is "not supported": this library runs no filter code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "unrar/decode_result.h"
#include "unrar/window.h"

namespace unrar {

enum class FilterType : uint8_t { kUnknown, kE8, kE8E9, kItanium, kDelta, kRgb, kAudio };

// The standard program whose code this is, or kUnknown.
FilterType IdentifyFilterCode(const uint8_t* code, size_t size);

// The largest block each program works on: the filter machine's memory,
// half of it for the programs that write their output beside their input.
constexpr uint32_t kFilterMemory = 0x40000;
uint32_t MaxFilterBlock(FilterType type);

// Runs TYPE over the LENGTH bytes at DATA (SCRATCH has as many) and answers
// where the output is: DATA or SCRATCH. REGS are the program's initial
// registers; FILEOFFSET is the block's offset in its file.
const uint8_t* RunFilter(FilterType type, const uint32_t* regs, uint8_t* data, uint8_t* scratch,
                         uint32_t length, uint32_t fileOffset);

class Filters29 {
 public:
  // Most programs and pending blocks a stream may have at once.
  static constexpr size_t kMaxFilters = 8192;

  // Start of a chain: no programs, no pending blocks.
  void Reset();

  // Reads one filter record: FIRSTBYTE holds its flags, RECORD the rest.
  // OUTPUTPOS is the chain position the block start counts from.
  DecodeResult AddRecord(uint8_t firstByte, const uint8_t* record, size_t size, uint64_t outputPos);

  // A filter over the LENGTH bytes at chain position START, with REGS (7
  // initial registers; register 4 holds the length). Bad data when the
  // block is too long for its program or too many blocks are pending.
  DecodeResult AddBlock(FilterType type, uint64_t start, uint32_t length, const uint32_t* regs);

  // Delivers the window's bytes up to its write position, except those of
  // a block whose filter cannot run yet; runs every filter whose block is
  // complete. ENTRYSTART is where the current entry began in the chain.
  DecodeResult Flush(Window& window, uint64_t entryStart);

  size_t PendingCount() const { return pending_.size(); }
  // Start of an entry: blocks still pending from the last one never run.
  void ClearPending() { pending_.clear(); }

 private:
  struct Program {
    FilterType type = FilterType::kUnknown;
    uint32_t lastLength = 0;  // block length of its last use
  };
  struct Block {
    uint64_t start = 0;
    uint32_t length = 0;
    FilterType type = FilterType::kUnknown;
    uint32_t regs[7] = {};
  };

  bool EnsureBuffers();

  std::vector<Program> programs_;
  std::vector<Block> pending_;  // in the order the stream defined them
  size_t lastProgram_ = 0;
  std::unique_ptr<uint8_t[]> data_, scratch_;
};

}  // namespace unrar
