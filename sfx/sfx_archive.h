// Self-extracting programs: a head from the self-extracting library followed
// by an ordinary archive. settings is the host's 2332-byte block.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

void CreateSfxFromList(ArchiveContext& context, const char* targetName, FileMaskList* list, uint8_t* settings);  // CreateArcSfx2
void CreateSfxFromArchive(ArchiveContext& context, const char* targetName, uint8_t* settings);                   // CreateExeArc
