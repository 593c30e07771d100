// The per-file step of an archive write: one file into the archive being
// written, compressed, or stored when compression does not pay.
#pragma once
#include <cstdint>

// Answers of the per-file step and of AddPath.
constexpr int kEntryFailed = 0;
constexpr int kEntryNewChain = 1;      // the next entry starts a new solid chain
constexpr int kEntryContinues = 2;     // the next entry continues the chain

// Entries of 2 GB or more do not fit the format's 32-bit sizes.
constexpr int64_t kMaxEntrySize = INT32_MAX;

// RAR 2.0 data within a solid chain: solidBit is 0 or 0x10, chainStart 1
// when the file begins a new chain. Returns kEntryNewChain when the file
// was stored or empty, kEntryContinues when it was compressed, 0 on failure.
int CompressEntry(const char* path, const char* storedName, uint16_t flags, uint16_t solidBit,
                  int chainStart, uint32_t attributes);

// RAR 2.0 data, every file on its own chain. Returns 1, or 0 on failure.
int CompressEntry(const char* path, const char* storedName, uint16_t flags, uint32_t attributes);
