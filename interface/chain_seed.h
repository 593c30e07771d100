// The end of an archive's solid chain as its decoder left it, read back so
// that new entries can be coded after the old ones without coding those
// again: the chain's last bytes and the state the next entry is decoded
// with. The reading side fills it, the encoder takes it over.
#pragma once
#include <cstdint>
#include <vector>

#include "common/rar20_audio.h"

struct ChainSeed20 {
  int32_t oldDist[4];
  int32_t oldDistIndex;   // the next distance goes to oldDist[oldDistIndex & 3]
  int32_t lastDist;
  int32_t lastLength;     // as decoded, with the far distances' extra
  bool audioBlock;        // the last tables are audio tables
  int32_t channels;
  int32_t currentChannel;
  int32_t channelDelta;
  rar20::AudioChannel audio[4];
  // The tables last read: 298 main, 48 distance and 28 repeat lengths, or
  // 257 per audio channel.
  uint8_t lengths[4 * 257];
};

struct ChainSeed15 {
  uint16_t litOrder[256];
  uint8_t litNext[256];
  uint8_t litPlace[256];
  uint8_t shortDistOrder[256];
  uint8_t shortDistPlace[256];
  uint16_t longDistOrder[256];
  uint8_t longDistNext[256];
  uint8_t longDistPlace[256];
  uint16_t flagOrder[256];
  uint8_t flagNext[256];
  uint8_t flagPlace[256];
  uint32_t litAverage, longDistAverage, shortLenAverage, longLenAverage;
  uint32_t nearDistScore, nearDistLimit, lateScore, lateLimit;
  uint32_t literalWeight, matchWeight, literalRun, altCodes;
  uint32_t lastMatchDist, lastMatchLength;
  uint32_t recentDist[4];
  uint32_t recentIndex;
};

struct ChainSeed {
  int32_t version = 0;          // 15 or 20: the data the chain holds
  uint64_t chainBytes = 0;      // bytes since the chain began
  std::vector<uint8_t> history; // its last bytes, oldest first
  ChainSeed20 v20{};
  ChainSeed15 v15{};
};
