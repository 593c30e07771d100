// RAR 1.5 data decoder (unpack version 15): a 64 KB window and adaptive codes
// driven by running averages and move-towards-front order tables.
//
// One Unpack15State serves a whole solid chain: the window and every adaptive
// table carry over from file to file. Each file's packed data is a separate
// bit stream that starts on a byte boundary; decoding stops once the file's
// unpacked size has been produced.
//
// Use:
//   auto state = std::make_unique<unrar::Unpack15State>();
//   unrar::ResetUnpack15(*state, false);            // first file of a chain
//   int rc = unrar::DecodeUnpack15(*state, input, size, output);
//   ...
//   unrar::ResetUnpack15(*state, true);             // next file of the chain
//   rc = unrar::DecodeUnpack15(*state, input2, size2, output2);
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/rar15_model.h"
#include "unrar/bit_input.h"

namespace unrar {

// Results of DecodeUnpack15.
enum Unpack15Result : int {
  kUnpack15Ok = 0,
  kUnpack15BadCode = 1,       // a code that no writer produces (e.g. place 256 outside literal mode)
  kUnpack15BadDistance = 2,   // a match reaching before the first byte of the chain, or distance 0
  kUnpack15Truncated = 3,     // the packed data ended before the unpacked size was reached
  kUnpack15ReadError = 4,     // the input function reported an error
  kUnpack15WriteStopped = 5,  // the output function answered false
};

// Where packed bytes come from: read(opaque, dst, size) answers the count,
// 0 at the end of the entry's data, or a negative value on a read error.
struct Unpack15Input {
  ReadPackedFn read = nullptr;
  void* opaque = nullptr;
};

// Where unpacked bytes go: write(opaque, data, size) answers false to stop.
// A null write discards the data (skipping a file inside a solid chain).
struct Unpack15Output {
  bool (*write)(void* opaque, const uint8_t* data, size_t size) = nullptr;
  void* opaque = nullptr;
};

constexpr size_t kUnpack15WindowSize = 0x10000;

// The decoder's whole state: the model the coder keeps too
// (common/rar15_model.h), the window and the reader. Large (about 70 KB), so
// allocate it on the heap.
struct Unpack15State : rar15::Model {
  // Window: the last 64 KB of the chain's output.
  std::array<uint8_t, kUnpack15WindowSize> window{};
  uint32_t windowPos = 0;      // next write position, mod 64 KB
  uint64_t chainBytes = 0;     // bytes produced since the full reset (distance check)

  // Reader of the current file's packed data.
  BitInput input;
};

// solidContinuation false: full reset for the first file of a chain (also
// clears the window). true: per-file reset before a further file of the
// chain, which clears only the pending flag bits, literal mode and the repeat
// counter.
void ResetUnpack15(Unpack15State& state, bool solidContinuation);

// Decodes one file of unpackedSize bytes. Answers kUnpack15Ok or another
// Unpack15Result; after a failure the state is unusable for the rest of the
// chain until the next full reset. Bytes after the file's last code are
// ignored. A match that runs past the file's end is copied into the window
// whole, but only unpackedSize bytes reach the output.
int DecodeUnpack15(Unpack15State& state, Unpack15Input input, uint64_t unpackedSize,
                   Unpack15Output output);

}  // namespace unrar
