// A new archive as a set of plain volumes (NAME.rar, NAME.r00, NAME.r01,
// ...): written whole, then cut by the self-extracting library's volume
// writer, which does the same for a program's volumes.
#pragma once
#include "rarfmt.h"

struct ArchiveContext;

// CompressFileMaskListArc's work for a new archive with a volume size. On
// failure nothing is left: neither the whole archive nor a volume.
void CreatePlainVolumes(ArchiveContext& context, FileMaskList* list, int32_t volumeSize);
