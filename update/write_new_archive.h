// A new archive from the host's file mask list, in the format and solid
// mode of the compression settings.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

// trailerWanted and trailerOffset belong to self-extracting archives; both
// are 0 for an ordinary archive.
void WriteNewArchive(ArchiveContext& context, FileMaskList* list, int trailerWanted = 0, int32_t trailerOffset = 0);
