// Solid ordering: like files next to each other in one compressed stream.
// Files are grouped by a key made from their extension (executables and
// libraries, then text and sources, then packed data and images, then the
// rest, help files last) and ordered by name within a group.
#pragma once
#include <cstddef>

#include "update/write_list.h"

struct ArchiveContext;

// The group key of an upper-case extension with its dot ("" for none).
// Returns the key's length, or 0 when it does not fit in size bytes.
size_t SolidOrderKey(const char* extension, char* key, size_t size);

// -1 when a goes first, 1 when b does, 0 when the order does not matter.
int CompareSolidOrder(const WriteNode& a, const WriteNode& b);

// Sorts a list of three or more nodes into the solid order; shorter lists
// keep their order. Ties keep the order in which they were listed.
void SortWriteList(WriteList* list);

enum class SolidGather { kListed, kNamesFailed, kNoCompressor };
// The first steps of a solid write: every mask node's names into *list, the
// compressor started, the list sorted into the solid order. On a failure the
// list is freed and the status set; the archive is then finished unwritten
// (kNamesFailed) or written as far as it got (kNoCompressor).
SolidGather GatherSolidWriteList(ArchiveContext& context, FileMaskList* masks, WriteList* list);
