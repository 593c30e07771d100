// Where an entry lands on disk: always inside the output directory.
#pragma once
#include <cstddef>
#include <cstdint>

struct ArchiveContext;

// Where and how an extraction places its entries: the host's settings
// (HostExtractionTarget), or a solid rebuild's own for its private
// directory, which leaves the host's untouched.
struct ExtractionTarget {
  const char* outputPath;    // ends in a backslash; empty: the current directory
  const char* relativePath;  // stripped from names in the paths mode that strips it
  int32_t pathsMode;
  bool askBeforeReplacing;   // the host's replace question, where it has one
  bool privateTree;          // the plug-in's own directory: names and links kept as stored, no entry left out
};

ExtractionTarget HostExtractionTarget(const ArchiveContext& context);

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
int BuildExtractPath(const ExtractionTarget& target, const char* entryName, char* destination, size_t size);
