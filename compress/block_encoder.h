// The RAR 2.0 block encoder: codes the symbol buffer as one block (header,
// code tables, symbols, closing code) with tables built afresh from the
// block's own frequencies, and keeps what a decoder keeps between blocks and
// between the files of a solid chain.
#pragma once
#include <cstdint>

#include "compress/audio_predictor.h"
#include "compress/rar20_tables.h"

// Symbol buffer: what the parsers produce and EncodeBlock consumes.
//   0..255    literal, value 0
//   256       repeat the last match, value 0
//   257..260  match at the 1st..4th most recent distance, value = coded length
//   261..268  length 2 at a short distance, value = distance
//   270 + c   any other match of length code c (3..256), value = distance
constexpr int32_t kSymbolCapacity = 30720;
constexpr int32_t kRepeatLast = 256;
constexpr int32_t kRepeatDistance = 257;
constexpr int32_t kShortMatch = 261;
constexpr int32_t kNewMatch = 270;

struct SymbolBuffer {
  int32_t* symbols;
  int32_t* values;
  int32_t symbolCount;
};

// The decoder's memory of recent distances, kept in step by the parsers.
struct RepeatMemory {
  int32_t oldDist[4];
  int32_t oldDistIndex;  // pushes so far; the next goes to oldDist[oldDistIndex % 4]
  int32_t lastDist;
  int32_t lastLength;    // length code of the last match (2 for a short match)
};

struct Encoder;

// Hooks of the optimal parser (price model and raw bytes of the block). Null
// while no optimal parser is installed; the hash-chain parsers never need them.
struct OptimalParserHooks {
  void (*refreshPrices)(Encoder&);
  void (*clearPriceCounters)(Encoder&);
  void (*resetPrices)(Encoder&);
  bool (*audioRangeAvailable)(Encoder&, int32_t limit);
  const uint8_t* (*blockRawRange)(Encoder&, int32_t* length);
  void (*startNextBlock)(Encoder&);
};

bool OpenBlockEncoder(Encoder& enc);
void CloseBlockEncoder(Encoder& enc);
void ResetBlockEncoder(Encoder& enc);
void WriteTableSwitch(Encoder& enc);
void EncodeBlock(Encoder& enc, int moreBlocks);
void FinishBlocks(Encoder& enc);

struct ChainSeed20;
// Takes over a decoder's state at the end of a chain: the distances, the
// audio predictors and the tables the next file's table switch is coded
// with. False when those tables have no code for the switch.
bool SeedBlockEncoder(Encoder& enc, const ChainSeed20& seed);

// Bits of block-to-block state other parts look at.
bool BlockIsAudio(const Encoder& enc);
