/*
 * Turns filter records from the compressed stream into pending blocks, and runs each block's
 * filter over the window's bytes once they are all decoded. AddRecord parses a record, finds its
 * program by number and queues a block through AddBlock, which enforces the limits the buffers
 * rely on. Flush walks the queue in stream order, delivers the plain bytes before a block, and
 * sends the filter's output in place of the block's own bytes. Programs and pending blocks last
 * from one call to the next until Reset, or until a record with program number 0 clears them.
 */
#include "unrar/unpack29_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/little_endian.h"
#include "unrar/crc32.h"

namespace unrar {
namespace {

// Record flags (the record's first byte; its low three bits give the size).
constexpr uint8_t kRecordProgram = 0x80;     // a program number follows
constexpr uint8_t kRecordStartBias = 0x40;   // the block starts 258 bytes further
constexpr uint8_t kRecordLength = 0x20;      // a block length follows
constexpr uint8_t kRecordRegisters = 0x10;   // initial registers follow
constexpr uint8_t kRecordGlobals = 0x08;     // global data follows
constexpr uint32_t kMaxGlobalData = 0x2000 - 0x40;
constexpr uint32_t kMaxProgramSize = 0x10000;
// A block start further ahead than the largest window is not one an
// encoder writes.
constexpr uint32_t kMaxStartAhead = Window::kMaxSize;

// The record's bits, MSB first; reads past its end see zero bits and are
// told by Overrun().
struct RecordBits {
  const uint8_t* data;
  size_t size;
  size_t bit = 0;

  // Three bytes are gathered because 16 bits starting inside a byte can reach into a third one. At
  // bit 5, for example, the 24 bits are shifted right by 3 and the mask drops the 5 bits already
  // used.
  uint32_t Peek16() const {
    uint32_t v = 0;
    const size_t byte = bit >> 3;
    for (size_t i = 0; i < 3; i++) v = v << 8 | (byte + i < size ? data[byte + i] : 0u);
    return (v >> (8 - (bit & 7))) & 0xFFFF;
  }
  void Skip(unsigned n) { bit += n; }
  // N may be at most 16, the width of Peek16; longer values are put together from several reads.
  uint32_t Read(unsigned n) {
    const uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  bool Overrun() const { return bit > size * 8; }

  // A number in the records' variable-length form: 4, 8 (or a negative
  // 8-bit one), 16 or 32 bits behind a 2-bit selector.
  uint32_t ReadNumber() {
    const uint32_t v = Peek16();
    switch (v >> 14) {
      case 0:
        Skip(6);
        return (v >> 10) & 0x0F;
      case 1:
        // An 8-bit value whose high four bits are zero would fit the 4-bit form, so that pattern
        // marks a negative number instead: 2 selector bits, 4 zero bits and the low byte. A low
        // byte of 0xFE gives 0xFFFFFFFE, which is -2.
        if ((v & 0x3C00) == 0) {
          Skip(14);
          return 0xFFFFFF00u | ((v >> 2) & 0xFF);
        }
        Skip(10);
        return (v >> 6) & 0xFF;
      case 2:
        Skip(2);
        return Read(16);
      default: {
        Skip(2);
        const uint32_t high = Read(16);
        return high << 16 | Read(16);
      }
    }
  }
};

struct KnownProgram {
  uint32_t size;
  uint32_t crc;
  FilterType type;
};
constexpr KnownProgram kKnownPrograms[] = {
    {53, 0xad576887u, FilterType::kE8},    {57, 0x3cd7e57eu, FilterType::kE8E9},
    {120, 0x3769893fu, FilterType::kItanium}, {29, 0x0e06077du, FilterType::kDelta},
    {149, 0x1c2c5dc8u, FilterType::kRgb},  {216, 0xbc85e701u, FilterType::kAudio},
};

// Size and CRC must both match. The kUnknown answer makes AddBlock refuse the block later as
// kUnsupported.
FilterType KnownProgramType(size_t size, uint32_t crc) {
  for (const KnownProgram& k : kKnownPrograms)
    if (k.size == size && k.crc == crc) return k.type;
  return FilterType::kUnknown;
}


// x86 CALL (and JMP) targets, stored as absolute addresses, made relative again.
void RunX86(uint8_t* data, uint32_t length, uint32_t fileOffset, bool jumps) {
  constexpr uint32_t kAddressSpace = 0x1000000;
  // Shorter blocks hold no opcode with a 4-byte operand, and length - 4 below would wrap around
  // for them.
  if (length < 5) return;
  for (uint32_t i = 0; i < length - 4;) {
    const uint8_t op = data[i++];
    if (op != 0xE8 && !(jumps && op == 0xE9)) continue;
    const uint32_t offset = i + fileOffset;
    const uint32_t address = le::Load32(data + i);
    // Only values from -offset up to kAddressSpace - 1 are converted, the top bit serving as the
    // sign. Negative ones in that range gain kAddressSpace, those from 0 up lose the offset, and
    // all others stay as they are.
    if (address & 0x80000000u) {
      if (((address + offset) & 0x80000000u) == 0) le::Store32(data + i, address + kAddressSpace);
    } else if ((address - kAddressSpace) & 0x80000000u) {
      le::Store32(data + i, address - offset);
    }
    // The operand is skipped even when it was left unchanged, so its bytes are never taken for
    // opcodes.
    i += 4;
  }
}

// The field must lie within the 32 bits loaded from its first byte: COUNT plus the bit offset in
// that byte may not exceed 32. COUNT must not be 0, which would shift by 32.
uint32_t GetBitsLe(const uint8_t* data, unsigned bitPos, unsigned count) {
  const uint32_t v = le::Load32(data + bitPos / 8) >> (bitPos & 7);
  return v & (0xFFFFFFFFu >> (32 - count));
}
// Rewrites five bytes, since a shifted field of up to 32 bits can spill into a fifth. Bits outside
// the mask get their old values back.
void SetBitsLe(uint8_t* data, uint32_t value, unsigned bitPos, unsigned count) {
  uint8_t* p = data + bitPos / 8;
  const unsigned shift = bitPos & 7;
  const uint64_t mask = uint64_t{0xFFFFFFFFu >> (32 - count)} << shift;
  uint64_t v = uint64_t{le::Load32(p)} | uint64_t{p[4]} << 32;
  v = (v & ~mask) | ((uint64_t{value} << shift) & mask);
  le::Store32(p, static_cast<uint32_t>(v));
  p[4] = static_cast<uint8_t>(v >> 32);
}

// Itanium bundles: the branch slots' 20-bit targets made relative again.
void RunItanium(uint8_t* data, uint32_t length, uint32_t fileOffset) {
  static constexpr uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  // Keeps length - 21 from wrapping. The loop bound leaves 22 bytes from each bundle's start,
  // while the accesses reach at most byte 18.
  if (length < 22) return;
  uint32_t bundle = fileOffset >> 4;
  for (uint32_t pos = 0; pos < length - 21; pos += 16, bundle++) {
    uint8_t* b = data + pos;
    // Templates below 0x10 have no entry in the mask table and are passed over; the bundle number
    // still advances with them.
    const int templ = (b[0] & 0x1F) - 0x10;
    if (templ < 0) continue;
    const uint8_t slots = kSlotMasks[templ];
    for (unsigned slot = 0; slot < 3; slot++) {
      if (!(slots & (1u << slot))) continue;
      // The three 41-bit slots follow 5 template bits, so they start at bits 5, 46 and 87.
      const unsigned at = slot * 41 + 5;
      if (GetBitsLe(b, at + 37, 4) != 5) continue;
      const uint32_t target = GetBitsLe(b, at + 13, 20);
      // Targets count in 16-byte bundles, like BUNDLE, and the difference wraps at 20 bits: target
      // 5 in bundle 6 becomes 0xFFFFF.
      SetBitsLe(b, (target - bundle) & 0xFFFFF, at + 13, 20);
    }
  }
}

// Bytes stored as differences, channel after channel.
bool RunDelta(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t channels) {
  if (channels == 0 || channels > 1024) return false;
  for (uint32_t ch = 0; ch < channels; ch++) {
    uint8_t prev = 0;
    for (uint32_t i = ch; i < length; i += channels) dst[i] = prev = static_cast<uint8_t>(prev - *src++);
  }
  return true;
}

// Pixels predicted from their left, upper and upper-left neighbours, green
// added back to red and blue.
bool RunRgb(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t widthReg, uint32_t redPos) {
  // The register holds three more than the distance back to the row above. Values below 3 wrap to
  // a huge width, which the next check rejects.
  const uint32_t width = widthReg - 3;
  if (length < 3 || width > length || redPos > 2) return false;
  for (uint32_t ch = 0; ch < 3; ch++) {
    uint32_t prev = 0;
    for (uint32_t i = ch; i < length; i += 3) {
      uint32_t predicted = prev;
      // The first row, and the first pixel of the second, have no upper-left neighbour and use the
      // left byte alone.
      if (i >= width + 3) {
        const uint32_t upper = dst[i - width];
        const uint32_t upperLeft = dst[i - width - 3];
        predicted = prev + upper - upperLeft;
        // The neighbour closest to left + upper - upper-left wins, ties going to left, then upper.
        // Left 10, upper 20 and upper-left 12 give 18, with distances 8, 2 and 6, so upper is
        // taken. The casts to int recover the sign of differences that wrapped.
        const int pa = std::abs(static_cast<int>(predicted - prev));
        const int pb = std::abs(static_cast<int>(predicted - upper));
        const int pc = std::abs(static_cast<int>(predicted - upperLeft));
        if (pa <= pb && pa <= pc) predicted = prev;
        else if (pb <= pc) predicted = upper;
        else predicted = upperLeft;
      }
      prev = static_cast<uint8_t>(predicted - *src++);
      dst[i] = static_cast<uint8_t>(prev);
    }
  }
  // Must wait until all three channels are done, because the prediction above works on bytes
  // without green added.
  for (uint32_t i = redPos; i + 2 < length; i += 3) {
    const uint8_t g = dst[i + 1];
    dst[i] = static_cast<uint8_t>(dst[i] + g);
    dst[i + 2] = static_cast<uint8_t>(dst[i + 2] + g);
  }
  return true;
}

// Audio samples predicted from the last three deltas with weights that
// adapt every 32 samples.
bool RunAudio(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t channels) {
  if (channels == 0 || channels > 128) return false;
  for (uint32_t ch = 0; ch < channels; ch++) {
    uint32_t prevByte = 0, prevDelta = 0;
    uint32_t dif[7] = {};
    int d1 = 0, d2 = 0, d3 = 0;
    int k1 = 0, k2 = 0, k3 = 0;
    for (uint32_t i = ch, count = 0; i < length; i += channels, count++) {
      // D1 is the last delta, d2 the change between the last two deltas and d3 the previous d2.
      // The order matters: each line uses the older value of the next variable before it is
      // replaced.
      d3 = d2;
      d2 = static_cast<int>(prevDelta) - d1;
      d1 = static_cast<int>(prevDelta);
      // The weights count in eighths. With prevByte 100, k1 2, d1 4 and the other terms 0, the sum
      // is 808 and the prediction 101; a stored 3 then gives the sample 98.
      uint32_t predicted = 8 * prevByte + static_cast<uint32_t>(k1 * d1 + k2 * d2 + k3 * d3);
      predicted = (predicted >> 3) & 0xFF;
      const uint32_t cur = *src++;
      predicted -= cur;
      dst[i] = static_cast<uint8_t>(predicted);
      // Needs the previous sample, so it must come before prevByte is updated. The cast keeps the
      // delta within -128 to 127.
      prevDelta = static_cast<uint32_t>(static_cast<int>(static_cast<int8_t>(predicted - prevByte)));
      prevByte = predicted & 0xFF;
      // Scaled by 8 to match the weights: lowering k1 by one would have changed eight times the
      // error by -d1. Each dif entry thus sums the error for one such step of a weight, and dif[0]
      // the error with no change.
      const int d = static_cast<int>(static_cast<int8_t>(cur)) * 8;
      dif[0] += static_cast<uint32_t>(std::abs(d));
      dif[1] += static_cast<uint32_t>(std::abs(d - d1));
      dif[2] += static_cast<uint32_t>(std::abs(d + d1));
      dif[3] += static_cast<uint32_t>(std::abs(d - d2));
      dif[4] += static_cast<uint32_t>(std::abs(d + d2));
      dif[5] += static_cast<uint32_t>(std::abs(d - d3));
      dif[6] += static_cast<uint32_t>(std::abs(d + d3));
      // Also true for a channel's first sample, where all seven sums are equal and no weight
      // moves.
      if ((count & 0x1F) == 0) {
        uint32_t minDif = dif[0];
        unsigned best = 0;
        dif[0] = 0;
        for (unsigned j = 1; j < 7; j++) {
          // Strictly less, so a tie keeps the lower index and, against dif[0], leaves the weights
          // alone.
          if (dif[j] < minDif) {
            minDif = dif[j];
            best = j;
          }
          dif[j] = 0;
        }
        // One weight moves by one step at a time, and the tests hold each within -17 to 16.
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
    }
  }
  return true;
}

}  // namespace

// Starts from all ones and inverts the result, as AddRecord does with its byte-by-byte CRC, so
// both find the same table entry.
FilterType IdentifyFilterCode(const uint8_t* code, size_t size) {
  return KnownProgramType(size, ~Crc32Update(0xFFFFFFFFu, code, size));
}

uint32_t MaxFilterBlock(FilterType type) {
  switch (type) {
    case FilterType::kE8:
    case FilterType::kE8E9:
    case FilterType::kItanium:
      return kFilterMemory;
    default:
      return kFilterMemory / 2;
  }
}

// The x86 and Itanium filters work in place; the others write to SCRATCH and may leave it as the
// result. The caller has to use the returned pointer.
const uint8_t* RunFilter(FilterType type, const uint32_t* regs, uint8_t* data, uint8_t* scratch,
                         uint32_t length, uint32_t fileOffset) {
  // A program given registers it cannot work with leaves its block as it is.
  switch (type) {
    case FilterType::kE8:
    case FilterType::kE8E9:
      RunX86(data, length, fileOffset, type == FilterType::kE8E9);
      return data;
    case FilterType::kItanium:
      RunItanium(data, length, fileOffset);
      return data;
    case FilterType::kDelta:
      return RunDelta(data, scratch, length, regs[0]) ? scratch : data;
    case FilterType::kRgb:
      return RunRgb(data, scratch, length, regs[0], regs[1]) ? scratch : data;
    case FilterType::kAudio:
      return RunAudio(data, scratch, length, regs[0]) ? scratch : data;
    case FilterType::kUnknown:
      break;
  }
  return data;
}

// The two work buffers are kept for reuse. With the program list empty, the next record has to
// bring a program's code.
void Filters29::Reset() {
  programs_.clear();
  pending_.clear();
  lastProgram_ = 0;
}

// Allocated on first use, so streams without filters pay nothing. If only one allocation succeeds
// it is kept, and a later call tries the other again.
bool Filters29::EnsureBuffers() {
  // Room for the Itanium filter's 5-byte writes near a block's end.
  if (!data_) data_.reset(new (std::nothrow) uint8_t[kFilterMemory + 8]);
  if (!scratch_) scratch_.reset(new (std::nothrow) uint8_t[kFilterMemory + 8]);
  return data_ && scratch_;
}

DecodeResult Filters29::AddRecord(uint8_t firstByte, const uint8_t* record, size_t size, uint64_t outputPos) {
  RecordBits in{record, size};
  size_t number = lastProgram_;
  if (firstByte & kRecordProgram) {
    const uint32_t n = in.ReadNumber();
    if (n == 0) {
      // Number 0 starts the set of programs afresh.
      programs_.clear();
      pending_.clear();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  // Programs are numbered without gaps: a number equal to the count defines the next program, and
  // a larger one is damage.
  if (number > programs_.size() || number >= kMaxFilters) return DecodeResult::kBadData;
  const bool newProgram = number == programs_.size();
  if (newProgram) programs_.push_back(Program{});
  lastProgram_ = number;

  Block block;
  uint32_t ahead = in.ReadNumber();
  if (firstByte & kRecordStartBias) ahead += 258;
  if (ahead > kMaxStartAhead) return DecodeResult::kBadData;
  block.start = outputPos + ahead;
  if (firstByte & kRecordLength) {
    block.length = in.ReadNumber();
    programs_[number].lastLength = block.length;
  } else {
    // A new program's lastLength is 0, so a first record without a length describes an empty
    // block.
    block.length = programs_[number].lastLength;
  }
  // Set before the registers are read, so a record that leaves register 4 out passes the check
  // below.
  block.regs[4] = block.length;
  if (firstByte & kRecordRegisters) {
    const uint32_t mask = in.Read(7);
    for (unsigned i = 0; i < 7; i++)
      if (mask & (1u << i)) block.regs[i] = in.ReadNumber();
    // The programs take their block's length from register 4.
    if (block.regs[4] != block.length) return DecodeResult::kBadData;
  }
  if (newProgram) {
    const uint32_t codeSize = in.ReadNumber();
    // The sum is made in 64 bits and checked before the loop, so code that runs past the record is
    // refused without being read.
    if (codeSize == 0 || codeSize >= kMaxProgramSize || in.bit + uint64_t{codeSize} * 8 > size * 8)
      return DecodeResult::kBadData;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < codeSize; i++) {
      // The code may start in the middle of a byte, so it is read through the bit reader rather
      // than hashed straight from RECORD.
      const uint8_t byte = static_cast<uint8_t>(in.Read(8));
      crc = Crc32Update(crc, &byte, 1);
    }
    programs_[number].type = KnownProgramType(codeSize, ~crc);
  }
  block.type = programs_[number].type;
  if (firstByte & kRecordGlobals) {
    // Data for the program's global memory, which the standard programs do
    // not read.
    const uint32_t globals = in.ReadNumber();
    // The limit also keeps globals * 8 small.
    if (globals > kMaxGlobalData) return DecodeResult::kBadData;
    in.Skip(globals * 8);
  }
  // Tested before the block is queued: values read past the end came from zero bits, and a cut-off
  // record is reported as bad data rather than as an unsupported program.
  if (in.Overrun()) return DecodeResult::kBadData;
  return AddBlock(block.type, block.start, block.length, block.regs);
}

DecodeResult Filters29::AddBlock(FilterType type, uint64_t start, uint32_t length, const uint32_t* regs) {
  if (type == FilterType::kUnknown) return DecodeResult::kUnsupported;
  // The length limit is what lets Flush copy a block into its fixed buffers without a check of its
  // own.
  if (length > MaxFilterBlock(type) || pending_.size() >= kMaxFilters) return DecodeResult::kBadData;
  Block block;
  block.type = type;
  block.start = start;
  block.length = length;
  std::memcpy(block.regs, regs, sizeof block.regs);
  block.regs[4] = length;
  pending_.push_back(block);
  return DecodeResult::kOk;
}

DecodeResult Filters29::Flush(Window& window, uint64_t entryStart) {
  const uint64_t end = window.Total();
  // Blocks that stay pending move to the front, in their order; those run
  // or dropped leave the list in one go at the end.
  size_t kept = 0, i = 0;
  bool held = false;
  DecodeResult result = DecodeResult::kOk;
  while (i < pending_.size()) {
    const Block b = pending_[i];
    // Delivered bytes cannot be taken back. After a block at 100 with length 50 has run, one at
    // 120 is dropped here.
    if (b.start < window.Delivered()) {
      // Its block was delivered already (it overlaps one before it): such
      // a filter never runs.
      i++;
      continue;
    }
    // A block that starts at or past END does not hold back the rest: a later record may name an
    // earlier start and can still run.
    if (held || b.start >= end) {
      pending_[kept++] = pending_[i++];
      continue;
    }
    if (!window.FlushTo(b.start)) {
      result = DecodeResult::kStopped;
      break;
    }
    // For a block at 1000 with length 500 and END at 1200, the bytes before 1000 go out and the
    // other 200 stay in the window until a later call finds END at 1500 or more.
    if (b.start + b.length > end) {
      // Held back until complete, and every block after it too.
      held = true;
      pending_[kept++] = pending_[i++];
      continue;
    }
    if (!EnsureBuffers()) {
      result = DecodeResult::kNoMemory;
      break;
    }
    window.CopyOut(b.start, b.length, data_.get());
    // Counted from the entry's start, not the chain's, since the x86 and Itanium filters convert
    // addresses by the position within the file.
    const uint32_t fileOffset = static_cast<uint32_t>(b.start - entryStart);
    const uint8_t* out = RunFilter(b.type, b.regs, data_.get(), scratch_.get(), b.length, fileOffset);
    // Further filters on the same block work on this one's output.
    for (i++; i < pending_.size() && pending_[i].start == b.start && pending_[i].length == b.length; i++) {
      // RunFilter reads its input from data_, so output left in scratch_ is moved back before the
      // next filter.
      if (out != data_.get()) std::memcpy(data_.get(), out, b.length);
      out = RunFilter(pending_[i].type, pending_[i].regs, data_.get(), scratch_.get(), b.length, fileOffset);
    }
    window.SkipTo(b.start + b.length);
    if (!window.Emit(out, b.length)) {
      result = DecodeResult::kStopped;
      break;
    }
  }
  // Removes only the entries between the kept ones and I. After an early break, the blocks not yet
  // handled stay in the list, in order.
  pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(kept), pending_.begin() + static_cast<ptrdiff_t>(i));
  if (result != DecodeResult::kOk) return result;
  // The held block's first bytes are still unfiltered, so nothing beyond its start may be
  // delivered yet.
  if (held) return DecodeResult::kOk;
  return window.FlushTo(end) ? DecodeResult::kOk : DecodeResult::kStopped;
}

}  // namespace unrar
