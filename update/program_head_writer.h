// What a self-extracting archive puts in front of its data and completes
// once its data is written, supplied by whoever makes it; an ordinary
// archive has none.
#pragma once
#include <cstdint>

#include "platform/file_io.h"

struct ArchiveContext;

struct ProgramHeadWriter {
  // Copies the head into the new file, leaving its length in
  // context.sfxHeadLength; false with the status set.
  bool (*copy)(ArchiveContext& context, FileHandle output);
  // Completes the head's trailer over the finished file outputName.
  void (*finish)(ArchiveContext& context, const char* outputName, int32_t headLength, int32_t trailerOffset);
  bool trailerWanted;
  int32_t trailerOffset;
};
