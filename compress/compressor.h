// Compressor set-up for one archive write: picks the match finder from the
// archive format, dictionary size and compression type, owns its tables, and
// offers the three operations that compress the files of a chain.
#pragma once
#include <cstdint>

#include "compress/compressor_operations.h"

// Tables of the hash-chain match finders, in the encoder's storage (null
// while another finder is installed). Positions are window offsets; 0 means
// none, so window position 0 is never a match source. The RAR 2.0 finders
// store them plus a base that each chain raises (so a new chain needs no
// clearing) and keep the crowded flags one bit per hash.
struct MatchTables {
  uint8_t* window;     // 2D + 600 bytes; the slack keeps look-ahead reads inside
  int32_t* prevLink;   // D + 300: previous position with the same 3-byte hash, by position mod D
  int32_t* hashHead;   // D + 300: latest position per 3-byte hash
  uint8_t* crowded;    // D + 300: hash whose chain outlived the search budget
  int32_t dictionary;  // D in bytes
};

struct Encoder;

// Picks the match finder from the encoder's settings and allocates its
// tables; false when memory is short (the status is set).
bool SelectCompressor(Encoder& enc);
void ReleaseCompressor(Encoder& enc);
// The RAR 1.5 chain's rollback point.
void SaveCompressorState(Encoder& enc);
void RestoreCompressorState(Encoder& enc);

// Calls through the operation table.
void BeginFirstFile(Encoder& enc);
void BeginNextFile(Encoder& enc);
void CompressFile(Encoder& enc);
