// The plug-in's list of every entry of the open archive, as the reading
// commands ask for it: built with the object, released with it.
#pragma once
#include <cstdint>

#include "host/plugin.h"

class ArchiveListing {
 public:
  explicit ArchiveListing(Plugin& plugin);
  ~ArchiveListing();
  ArchiveListing(const ArchiveListing&) = delete;
  ArchiveListing& operator=(const ArchiveListing&) = delete;

  const ArcFileEntry* head() const { return list_.head; }
  // The plug-in's status after the listing.
  int32_t status() const { return status_; }
  // The archive information block of a listing that succeeded; zeros otherwise.
  ArchiveInfo Info() const;

 private:
  Plugin& plugin_;
  FileMaskList all_;
  ArcFileList list_;
  int32_t status_;
};

// For a listing made only to learn something first (a change's, the check
// for a continued volume): another volume is never looked for, so a listing
// that stops there is told from one that could not read the archive.
void RegisterNoVolumeSearch(Plugin& plugin);
