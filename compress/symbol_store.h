// Storing parser output in the symbol buffer, with the decoder's rules for
// repeated distances: symbol 256 repeats the last match, 257..260 reuse one of
// the four last distances, and the length codes drop one for each of the
// distance thresholds 8192 and 262144 (and 257 for a repeated distance).
#pragma once
#include <cstdint>

#include "compress/block_encoder.h"
#include "compress/encoder.h"

inline void PushDistance(RepeatMemory& rep, int32_t distance) {
  rep.oldDist[rep.oldDistIndex & 3] = distance;
  rep.oldDistIndex++;
}

// Codes the buffered block when the parser's block limit is reached.
template <int32_t kBlockLimit>
inline int32_t NextSymbolSlot(Encoder& enc) {
  if (enc.symbols.symbolCount == kBlockLimit) {
    EncodeBlock(enc, 1);
    enc.symbols.symbolCount = 0;
  }
  return enc.symbols.symbolCount++;
}

template <int32_t kBlockLimit>
inline void StoreLiteral(Encoder& enc, uint8_t byte) {
  int32_t i = NextSymbolSlot<kBlockLimit>(enc);
  enc.symbols.symbols[i] = byte;
  enc.symbols.values[i] = 0;
}

// A match of length L at distance D; lengths 2, 3, 4 only below the
// distances 257, 8192, 262144 respectively (the parsers ensure it).
template <int32_t kBlockLimit>
inline void StoreMatch(Encoder& enc, int32_t length, int32_t distance) {
  int32_t i = NextSymbolSlot<kBlockLimit>(enc);
  int32_t code = length - (distance >= 8192) - (distance >= 262144);
  RepeatMemory& rep = enc.repeat;
  SymbolBuffer& symbolBuffer = enc.symbols;
  if (code == rep.lastLength && distance == rep.lastDist) {
    symbolBuffer.symbols[i] = kRepeatLast;
    symbolBuffer.values[i] = 0;
    PushDistance(rep, distance);
    return;
  }
  for (int32_t age = 1; age <= 4; age++) {
    if (rep.oldDist[(rep.oldDistIndex - age) & 3] == distance) {
      symbolBuffer.symbols[i] = kRepeatLast + age;
      symbolBuffer.values[i] = code - 2 - (distance >= 257);
      rep.lastLength = code;
      rep.lastDist = distance;
      PushDistance(rep, distance);
      return;
    }
  }
  if (code == 2) {
    symbolBuffer.symbols[i] = kShortMatch + rar20::kShortSlot[static_cast<uint32_t>(distance - 1)];
    symbolBuffer.values[i] = distance;
  } else {
    symbolBuffer.symbols[i] = kNewMatch + code;
    symbolBuffer.values[i] = distance;
  }
  rep.lastLength = code;
  rep.lastDist = distance;
  PushDistance(rep, distance);
}
