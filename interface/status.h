// Archive status values: the numbers the host reads with GetArchiveStatus.
#pragma once
#include <cstdint>

namespace status {
constexpr int32_t ok = 0;
constexpr int32_t missingFile = 2;        // archive missing; reading or sfx library not loadable
constexpr int32_t fileError = 5;          // open, read, seek, move, delete, or short stored copy
constexpr int32_t sizeUnknown = 6;        // archive size cannot be obtained
constexpr int32_t noMemory = 8;
constexpr int32_t shortWrite = 101;       // archive write moved fewer bytes than asked
constexpr int32_t sfxMissingFunction = 106;
constexpr int32_t cancelled = 2926;
constexpr int32_t noTempDir = 8902;
constexpr int32_t tempExtractFailed = 8903;
constexpr int32_t directoryExists = 8904;
constexpr int32_t badDirectoryName = 8906;
constexpr int32_t needsNewerVersion = 9501;
constexpr int32_t volumeNoAdd = 9949;
constexpr int32_t volumeNoDelete = 9950;
constexpr int32_t continuedBlock = 9951;
constexpr int32_t encryptedSolidRebuild = 9959;
constexpr int32_t crcError = 9962;
constexpr int32_t tempDirForSfx = 9963;
constexpr int32_t damaged = 9964;
constexpr int32_t emptyList = 9967;
constexpr int32_t notRar = 9970;
constexpr int32_t notSupported = 32770;
constexpr int32_t sfxDeclined = 32771;
}  // namespace status
