// The RAR 2.0 archive writers: a new archive from the host's file mask list,
// every file on its own (WriteRar20) or as one solid stream (WriteRar20Solid).
#pragma once

#include "rarfmt.h"

struct ArchiveContext;
struct ProgramHeadWriter;

void WriteRar20(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head = nullptr);
void WriteRar20Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head = nullptr);
