// The RAR 1.5 coder. Every literal and match is coded as soon as the parser
// produces it, with adaptive codes chosen by running averages and by
// move-towards-front order tables. The coder keeps exactly the state of the
// RAR 1.5 decoder and changes it at the same moments, so that the decoder
// makes the same choices when it reads the stream. Codes go out through the
// bit writer of the output stage.
#pragma once
#include <cstdint>

#include "common/rar15_model.h"

struct Rar15Code {
  uint16_t value;
  uint8_t bits;
};

// How often each kind of code was written since the last full reset; tests
// and benchmarks read it to see which codes their data reached.
struct Rar15Counts {
  uint32_t literals, literalModeEntries, literalModeMatches, repeats, repeatBits, recentMatches,
      shortMatches, longMatches, farMatches, altSwitches, set2Items;
  uint32_t wideThreeByteMatches;  // 3-byte long matches at 8193 and more (the near limit raised)
  uint32_t longLengthForms[3];  // unary or plain, L1, L2
  uint32_t ambiguousMatches;    // matches sent as literals (IsAmbiguousMatch)
};

// An item queues at most 4 codes and at most 9 items wait for their flags byte.
constexpr int kRar15PendingCapacity = 54;

// The model the decoder keeps too (common/rar15_model.h), and what only the
// coder needs.
struct Rar15CoderState : rar15::Model {
  Rar15Code pendingCodes[kRar15PendingCapacity];  // codes waiting for their flags byte
  int32_t pendingCount;
  Rar15Counts counts;
};

struct Encoder;

enum class Rar15Reset { full, perFile };

// Full: the first file of a chain. Per file: a further file of a solid chain,
// which keeps everything but literal mode, the flag bits, the repeat count
// and the queue.
void ResetRar15Coder(Encoder& enc, Rar15Reset mode);

struct ChainSeed15;
// Takes over a decoder's adaptive state at the end of a chain.
void SeedRar15Coder(Encoder& enc, const ChainSeed15& seed);

// Distance 0 codes the literal byte value; otherwise a match of value bytes
// (3..256) at that distance (1..65535). A 3-byte match must lie closer than
// nearDistLimit and a 4-byte match closer than 32768.
void EncodeItem(Encoder& enc, uint32_t distance, uint32_t value);

// Codes the last, incomplete flags byte and ends the file's bit stream.
void FinishRar15Stream(Encoder& enc);

// True when a match of value bytes at distance would be decoded to different
// lengths by the two readings of the near-distance score. A long match's
// score step tests its distance against the near limit before the match; one
// widespread reader tests it against the limit the match sets. Their scores
// part on some matches, and once they stand on either side of the threshold
// the limits part too: a long or recent-distance match between the two
// limits then has a length only one of them decodes. The parser sends such a
// match as literals.
bool IsAmbiguousMatch(const Encoder& enc, uint32_t distance, uint32_t value);
