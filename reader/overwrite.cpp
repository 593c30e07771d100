/*
 * Decides whether an extracted entry may replace what is on disk. ConfirmOverwrite settles the
 * cases that need no question first (a directory, no callback, nothing at the destination).
 * Otherwise DescribeEntry turns the header into a record to set beside the existing file's, and
 * the host's answer becomes an extraction code.
 */
#include "reader/overwrite.h"

#include <cstring>

#include "interface/callbacks.h"
#include "interface/context.h"
#include "platform/platform.h"
#include "reader/listing.h"

namespace {

// The record the host sees for the entry that would replace the file.
FileDescription DescribeEntry(const RARHeaderDataEx& header, const char* name) {
  FileDescription d{};
  d.attributes = header.FileAttr;
  // The high half goes first: 0x5ACF6000 splits into the date 0x5ACF, 15 June 2025, and the time
  // 0x6000, 12:00.
  DosDateTime dos{static_cast<uint16_t>(header.FileTime >> 16), static_cast<uint16_t>(header.FileTime)};
  UnixTimeToFileTime(DosToUnixTime(dos), d.lastWriteTime);
  memcpy(d.creationTime, d.lastWriteTime, sizeof d.creationTime);
  memcpy(d.lastAccessTime, d.lastWriteTime, sizeof d.lastAccessTime);
  d.sizeHigh = 0;
  d.sizeLow = header.UnpSize;
  // Leaves the zeroed record its last byte as terminator.
  size_t n = strnlen(name, sizeof d.name - 1);
  while (n > 0 && name[n] != '\0' && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) n--;  // whole characters
  memcpy(d.name, name, n);
  return d;
}

}  // namespace

int ConfirmOverwrite(ArchiveContext& context, const RARHeaderDataEx& header, const char* name, const char* destination) {
  if (IsDirectoryEntry(header.Flags, header.FileAttr, header.HostOS)) return kExtract;
  if (context.callbacks.okToReplace.proc == nullptr) return kExtract;
  // One look at the destination: what cannot be described does not exist.
  FileDescription existing{};
  if (DescribeFile(destination, &existing) != 0) return kExtract;
  FileDescription replacing = DescribeEntry(header, name);
  switch (AskHostToReplace(context, &existing, &replacing, destination)) {
    case kSkipFile: return kSkip;
    case kCancelAll: return kCancel;
    default: return kExtract;
  }
}
