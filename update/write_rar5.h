// The RAR 5 archive writers: a new archive of RAR 5 blocks and data from the
// host's file mask list, every file on its own (WriteRar5) or as one solid
// stream (WriteRar5Solid).
#pragma once

#include "rarfmt.h"

struct ArchiveContext;
struct ProgramHeadWriter;

void WriteRar5(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head = nullptr);
void WriteRar5Solid(ArchiveContext& context, FileMaskList* list, const ProgramHeadWriter* head = nullptr);
