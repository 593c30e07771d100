// Position and search state of the hash-chain match finders; one set shared
// by every dictionary size. The output stage shortens bytesLeft on a cancel.
#pragma once
#include <cstdint>

struct MatchFinderState {
  int32_t windowPos;         // current position in the window
  int32_t bytesLeft;         // bytes read but not yet parsed, windowPos included
  uint32_t hash3;            // 3-byte hash at windowPos
  int32_t bestLength;        // length of the last search; 1 = no match
  int32_t matchPos;          // where that match starts
  int32_t prevLength;        // pending candidate of the lazy step
  int32_t prevDistance;
  int32_t budgetOrdinary;    // chain budget at an ordinary position
  int32_t budgetAfterMatch;  // chain budget right after a match
  int32_t chainBase;         // added to the positions in hashHead and prevLink
};

// The finders' own working state beside the tables: the 2-byte chains and
// the list of crowded-flag bytes set since the last clear, so that a short
// file clears a few bytes instead of all of them (past the capacity the
// whole table is cleared).
constexpr int32_t kDirtyCapacity = 2048;
struct FinderLocal {
  int32_t head2[256];
  int32_t link2[256];
  uint32_t dirty[kDirtyCapacity];
  int32_t dirtyCount = kDirtyCapacity + 1;  // unknown: clear all
};

// After a cancel the running parse ends within this many more positions.
constexpr int32_t kCancelRunOut = 300;
