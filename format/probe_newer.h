// Archives the first search does not see: RAR 5 and RAR 1.3/1.4 archives, and archives of any
// version behind a program stub longer than that search reaches, both within
// the first MB of the file (as far as the reading library looks).
#pragma once
#include <cstdint>

#include "common/rar_blocks.h"
#include "platform/file_io.h"

struct ArchiveContext;

constexpr int32_t kStubSearchLimit = static_cast<int32_t>(rar_block::kStubSearchLimit);
constexpr int32_t kRar5Version = 50;
constexpr int32_t kRar14Version = 13;  // RAR 1.3/1.4 entries, as the reading library numbers them

// True when an archive starts within the first MB. Sets markerOffset,
// mainHeaderOffset, mainHeaderSize, solidArchive and volumeArchive; for a
// RAR 5 archive also archiveVersion 50, for a RAR 1.3/1.4 one 13, and
// needsNewer, since the writers cannot change either. Status 0 on entry; 5 read, 6 size, 8 memory.
bool FindArchiveInFirstMegabyte(ArchiveContext& context, FileHandle handle);
