// Position and search state of the hash-chain match finders; one set shared
// by every dictionary size. The output stage shortens bytesLeft on a cancel.
#pragma once
#include <cstdint>

struct MatchFinderState {
  int32_t windowPos;         // current position in the window
  int32_t bytesLeft;         // bytes read but not yet parsed, windowPos included
  uint32_t hash3;            // 3-byte hash at windowPos
  uint32_t hash2;            // 2-byte hash at windowPos
  int32_t bestLength;        // length of the last search; 1 = no match
  int32_t matchPos;          // where that match starts
  int32_t prevLength;        // pending candidate of the lazy step
  int32_t prevDistance;
  int32_t budgetOrdinary;    // chain budget at an ordinary position
  int32_t budgetAfterMatch;  // chain budget right after a match
  int32_t chainBase;         // added to the positions in hashHead and prevLink
};

inline thread_local MatchFinderState matchFinder;

// After a cancel the running parse ends within this many more positions.
constexpr int32_t kCancelRunOut = 300;
