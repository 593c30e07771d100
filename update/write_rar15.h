// The RAR 1.5 archive writers: a new archive of RAR 1.5 data from the host's
// file mask list, every file on its own (WriteRar15) or as one solid stream
// (WriteRar15Solid).
#pragma once

#include "rarfmt.h"

struct ArchiveContext;
struct ProgramHeadWriter;

void WriteRar15(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head = nullptr);
void WriteRar15Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head = nullptr);
