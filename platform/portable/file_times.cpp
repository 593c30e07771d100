// Windows file times (100 ns ticks since 1601, UTC) from and to seconds since
// 1970: arithmetic alone, the same on every system.
#include "platform/platform.h"

void UnixTimeToFileTime(int64_t seconds, uint32_t fileTime[2]) {
  uint64_t ticks = static_cast<uint64_t>(seconds + kFileTimeEpochOffset) * kFileTimeTicksPerSecond;
  fileTime[0] = static_cast<uint32_t>(ticks);
  fileTime[1] = static_cast<uint32_t>(ticks >> 32);
}

int64_t FileTimeToUnixTime(const uint32_t fileTime[2]) {
  uint64_t ticks = static_cast<uint64_t>(fileTime[1]) << 32 | fileTime[0];
  return static_cast<int64_t>(ticks / kFileTimeTicksPerSecond) - kFileTimeEpochOffset;
}

void DosToFileTime(DosDateTime dos, uint32_t fileTime[2]) { UnixTimeToFileTime(DosToUnixTime(dos), fileTime); }
