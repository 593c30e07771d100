// Recognising an archive: the marker, the main header and the first entry.
#pragma once
#include <cstdint>

#include "interface/file_io.h"

constexpr int32_t kProbeLimit = 92160;  // both searches look at this many bytes
constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kMainHeaderType = 0x73;
constexpr uint8_t kFileHeaderType = 0x74;
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainSolid = 0x0008;

// 1 when the seven bytes at position are the marker block.
int IsMarkerAt(const uint8_t* position);
// Finds the marker and a 13-byte main header; sets markerOffset,
// solidArchive and volumeArchive. Status 0 on entry; 5 read, 6 size.
int FindMainHeader(FileHandle handle, int32_t* mainOffset, int32_t* mainSize);
// Finds the first plain file header after the main header; sets
// archiveVersion and archiveDictionary.
int FindFirstEntry(FileHandle handle, int32_t* entryOffset);
