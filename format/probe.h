// Recognising an archive: the marker, the main header and the first entry.
#pragma once
#include <cstdint>

#include "common/rar_blocks.h"

#include "platform/file_io.h"

struct ArchiveContext;

constexpr int32_t kProbeLimit = 92160;  // both searches look at this many bytes
using rar_block::kMarker;
constexpr uint8_t kMainHeaderType = rar_block::kMainType;
constexpr uint8_t kFileHeaderType = rar_block::kFileType;
using rar_block::kMainSolid;
using rar_block::kMainVolume;

// True when the seven bytes at position are the marker block.
bool IsMarkerAt(const uint8_t* position);
// Finds the marker and a 13-byte main header; sets markerOffset,
// solidArchive and volumeArchive. Status 0 on entry; 5 read, 6 size.
bool FindMainHeader(ArchiveContext& context, FileHandle handle, int32_t* mainOffset, int32_t* mainSize);
// Takes what a RAR 1.5-4.x main header's flags say of the archive beyond
// its layout: locked, carrying authenticity data.
void TakeArchiveMarks(ArchiveContext& context, uint16_t mainFlags);
// Finds the first plain file header after the main header; sets
// archiveVersion and archiveDictionary.
bool FindFirstEntry(ArchiveContext& context, FileHandle handle, int32_t* entryOffset);
