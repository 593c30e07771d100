// A new archive from the host's file mask list, in the format and solid
// mode of the compression settings.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

struct ProgramHeadWriter;

// A self-extracting archive hands its program head; an ordinary one none.
void WriteNewArchive(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head = nullptr);
