// Finding the blocks of a damaged RAR 1.5-4.x archive: where a block's
// header fails its check, the scan goes on at the next position where one
// checks, and names the bytes it passed over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScannedBlock {
  size_t offset = 0;
  size_t size = 0;     // header and data
  uint8_t type = 0;
  uint16_t flags = 0;
  std::string name;    // an entry's stored name
};

struct BlockScan {
  size_t headStart = 0;   // the marker (any program head before it is kept)
  size_t mainOffset = 0;  // 0: no marker found
  size_t mainSize = 0;
  bool mainChecks = false;
  std::vector<ScannedBlock> blocks;
  std::vector<std::pair<size_t, size_t>> passedOver;  // offset and length of bytes no block explains
};

BlockScan ScanBlocks(const uint8_t* file, size_t size);

// Whether a block whose header checks starts at offset; its size then.
bool BlockChecksAt(const uint8_t* file, size_t size, size_t offset, ScannedBlock* block);
