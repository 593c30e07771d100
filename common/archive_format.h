// The data formats the plug-in writes, numbered as the host's settings
// number them (CompExtraFeatures' format field).
#pragma once
#include <cstdint>

enum ArchiveFormat : int32_t {
  kNoFormat = 0,     // nothing chosen: nothing is written
  kRar15Format = 4,  // RAR 1.5 data (unpack version 15), always a 64 KB window
  kRar20Format = 5,  // RAR 2.0 data (unpack version 20)
  kRar5Format = 6,   // RAR 5 archives: their own block format and data
};

// The window of RAR 5 archives when the settings name none, in KB.
inline constexpr int32_t kRar5DefaultDictionaryKb = 32 * 1024;
