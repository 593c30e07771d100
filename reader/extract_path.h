// Where an entry lands on disk: always inside the output directory.
#pragma once
#include <cstddef>

// Destination buffers hold this much: the output directory and a long name.
constexpr size_t kDestinationSize = 1024;

// Builds outputPath + the entry's name, shaped by the paths mode and
// relativePath. Drive prefixes, leading separators and "." / ".." components
// are removed, so the result never leaves the output directory. Returns 0
// when nothing of the name is left or the result does not fit.
int BuildExtractPath(const char* entryName, char* destination, size_t size);
