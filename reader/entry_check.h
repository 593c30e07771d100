// Decoding every entry of an archive to learn which of them check, going on
// past those that do not.
#pragma once
#include <vector>

struct ArchiveContext;

// One answer per entry the reading library finds in the file archive, in
// archive order: true when its data decoded and its CRC matched. The status is left
// as it was.
std::vector<bool> CheckEachEntry(ArchiveContext& context, const char* archive);
