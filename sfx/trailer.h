// The trailer inside a program head: completing it with the entry count, the
// image size and the checksum over the file, then scrambling its blocks.
#pragma once
#include <cstdint>

#include "common/sfx_trailer.h"

struct ArchiveContext;

// The three blocks, in file order (first, second, third).
struct TrailerBlocks {
  uint8_t bytes[sfx_trailer::kBlocksSize];
  uint8_t* first() { return bytes + sfx_trailer::kFirstBlockAt; }
  uint8_t* second() { return bytes + sfx_trailer::kSecondBlockAt; }
  uint8_t* third() { return bytes + sfx_trailer::kThirdBlockAt; }
};

// Folds n bytes into the running checksum c and returns the new value.
uint32_t TrailerChecksum(const uint8_t* data, int32_t n, uint32_t c);
// Builds trailerKeyA and trailerKeyB from their starting constants.
void PrepareTrailerTables();
// Scrambles one block of n bytes with the prepared tables.
void ScrambleTrailerBlock(uint8_t* out, const uint8_t* in, int32_t n);

// Writes the entry count, the image size, the version mark and the checksum
// over the blocks and the file outputName into the blocks, then scrambles
// them in place. headEnd is H: where the blocks end in the file (they start
// at H - 6967); the trailerOffset bytes after them and the blocks as they
// stand in the file are not read. Returns 1 on success; 0 when the work
// buffer cannot be had (nothing changed, status unchanged); -1 when the file
// cannot be read (status 5).
int CompleteSfxTrailer(ArchiveContext& context, TrailerBlocks* blocks, int32_t entryCount, const char* outputName,
                       int32_t headEnd, int32_t trailerOffset);

// Writes the three blocks back at headEnd - 6967 of outputName. False with
// status 5 (opened) or 101 (short write) on failure.
bool WriteTrailerBlocks(ArchiveContext& context, const TrailerBlocks& blocks, const char* outputName, int32_t headEnd);
