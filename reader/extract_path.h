// Where an entry lands on disk: always inside the output directory.
#pragma once
#include <cstddef>

struct ArchiveContext;

// Destination buffers hold this much: the output directory and a long name.
constexpr size_t kDestinationSize = 1024;

// BuildExtractPath's answer when the destination does not fit.
constexpr int kTooLong = -1;

// Builds outputPath + the entry's name, shaped by the paths mode and
// relativePath. Drive prefixes, leading separators and "." / ".." components
// are removed, so the result never leaves the output directory; control
// characters (below 0x20, and 0x7F) in the name become '_'. Returns 1;
// 0 when nothing of the name is left; kTooLong when the result does not
// fit. destination is empty unless the answer is 1.
int BuildExtractPath(ArchiveContext& context, const char* entryName, char* destination, size_t size);
