/*
 * Lists the open archive once, in the constructor, and keeps the status from that moment, so later
 * plug-in calls do not alter it. The plug-in is held by reference and must outlive the listing,
 * whose destructor still calls it.
 */
#include "host/archive_listing.h"

namespace {

int32_t RARFMT_CALL RefuseNextVolume(HostValue, char*, int32_t, int32_t, int32_t) { return 1; }

}  // namespace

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

void RegisterNoVolumeSearch(Plugin& plugin) { plugin.SetGetNextDiskProc(0, RefuseNextVolume); }
