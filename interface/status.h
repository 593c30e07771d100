// Archive status values, named for the core: the numbers are the public
// header's (rarfmt.h), which the host reads with GetArchiveStatus.
#pragma once
#include <cstdint>

#include "rarfmt.h"

namespace status {
// The values are aliases, so a number is changed in the public header alone and the core follows.
constexpr int32_t ok = kStatusOk;
// Also the result of asking for a repair when no archive is open.
constexpr int32_t missingFile = kStatusMissingFile;
constexpr int32_t fileError = kStatusFileError;
constexpr int32_t sizeUnknown = kStatusSizeUnknown;
constexpr int32_t noMemory = kStatusNoMemory;
constexpr int32_t shortWrite = kStatusShortWrite;
constexpr int32_t sfxMissingFunction = kStatusSfxMissingFunction;
// Set when the progress callback answers 0, or when the replace or skip callback answers 2.
constexpr int32_t cancelled = kStatusCancelled;
constexpr int32_t noTempDir = kStatusNoTempDir;
constexpr int32_t tempExtractFailed = kStatusTempExtractFailed;
constexpr int32_t directoryExists = kStatusDirectoryExists;
constexpr int32_t badDirectoryName = kStatusBadDirectoryName;
// Refuses adding and deleting alike, once a listing has met entries that need a newer version.
constexpr int32_t needsNewerVersion = kStatusNeedsNewerVersion;
// Adding to and deleting from a volume archive are refused with separate values, so the host can
// tell which operation was turned down.
constexpr int32_t volumeNoAdd = kStatusVolumeNoAdd;
constexpr int32_t volumeNoDelete = kStatusVolumeNoDelete;
constexpr int32_t continuedBlock = kStatusContinuedBlock;
constexpr int32_t encryptedSolidRebuild = kStatusEncryptedSolidRebuild;
constexpr int32_t crcError = kStatusCrcError;
constexpr int32_t tempDirForSfx = kStatusTempDirForSfx;
constexpr int32_t damaged = kStatusDamaged;
constexpr int32_t emptyList = kStatusEmptyList;
constexpr int32_t notRar = kStatusNotRar;
constexpr int32_t archiveBusy = kStatusArchiveBusy;
constexpr int32_t notSupported = kStatusNotSupported;
constexpr int32_t sfxDeclined = kStatusSfxDeclined;
}  // namespace status
