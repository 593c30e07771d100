/*
 * Lists every entry once on construction and keeps the plug-in's status from just after, which
 * decides whether Info asks for details or returns zeros.
 */
#include "host/archive_listing.h"

ArchiveListing::ArchiveListing(Plugin& plugin) : plugin_(plugin) {
  plugin_.InitFileMaskList(&all_);
  plugin_.AppendFileMask("*.*", &all_);
  plugin_.InitArcFileList(&list_);
  plugin_.BuildArcFileList(&list_, &all_);
  status_ = plugin_.GetArchiveStatus();
}

ArchiveListing::~ArchiveListing() {
  plugin_.DoneArcFileList(&list_);
  plugin_.DoneFileMaskList(&all_);
}

ArchiveInfo ArchiveListing::Info() const {
  ArchiveInfo info{};
  if (status_ == 0) plugin_.GetExtraInfoArc(&info);
  return info;
}
