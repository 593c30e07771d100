// The program's own head: where the archive starts behind it, the settings in
// its trailer and, when the trailer was completed, the checks that the file
// (or the volume set) is exactly as it was made.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/sfx_trailer.h"

namespace sfxstub {

struct Head {
  std::string self;             // the program file: the set's first volume
  uint64_t markerPos = 0;       // where the archive starts
  uint64_t blocksPos = 0;       // where the trailer blocks start
  uint8_t plain[sfx_trailer::kBlocksSize] = {};
  bool completed = false;       // the trailer carries checks
  uint32_t entryCount = 0;
  uint32_t imageSize = 0;
  uint32_t checksum = 0;
  uint32_t volumeCount = 1;
  uint32_t overwrite = 0;       // 0 keep existing files, 1 replace, 2 ask
  std::string destination;
  std::string title;
  std::vector<std::string> volumes;  // every part of the set, the program first
};

// Outcomes of reading and checking; the message says what is wrong.
enum class HeadResult { kOk, kNoArchive, kAltered, kMissingPart, kReadError };

HeadResult ReadHead(const std::string& self, Head* head, std::string* message);
// Sizes, checksum and entry count; only for a completed trailer.
HeadResult CheckHead(const Head& head, std::string* message);

}  // namespace sfxstub
