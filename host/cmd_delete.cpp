// rarfmt d ARCHIVE MASK...: deletes the entries the masks select;
// rarfmt mkdir ARCHIVE NAME: adds an empty directory entry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/archive_listing.h"
#include "host/change_wait.h"
#include "host/commands.h"
#include "host/display_name.h"
#include "host/entry_runs.h"
#include "host/reading_session.h"
#include "host/selection.h"
#include "host/status_text.h"
#include "host/write_failure.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

const char kDeleteUsage[] = "rarfmt d ARCHIVE [--no-wait] [-x MASK] [-P PASSWORD] MASK...";
const char kMkdirUsage[] = "rarfmt mkdir [--no-wait] ARCHIVE NAME";

// The chosen entries by their names, never "*.*" even when every entry is
// chosen: a change that lands before this one may add entries the listing
// did not see, and those stay.
bool BuildNamedMaskList(Plugin& plugin, const std::vector<ListedEntry>& entries, const Selection& selection,
                        FileMaskList* list) {
  plugin.InitFileMaskList(list);
  for (size_t index : selection.chosen) {
    if (plugin.AppendFileMask(entries[index].hostName.c_str(), list) == 0) {
      plugin.DoneFileMaskList(list);
      return false;
    }
  }
  return true;
}

// A change that could not be written is said with the system's reason
// where one is found.
int ReportChangeFailure(const std::string& archive, int32_t status) {
  if (status == kStatusFileError || status == kStatusShortWrite) {
    FileDescription old{};
    const std::string hostPath = HostForm(archive);
    const uint64_t bytes = DescribeFile(hostPath.c_str(), &old) == 0
                               ? static_cast<uint64_t>(old.sizeHigh) << 32 | old.sizeLow
                               : 0;
    if (ReportWriteFailure(hostPath, bytes, "the archive was left as it was")) return ExitCodeForStatus(status);
  }
  return ReportStatus(archive, status);
}

}  // namespace

int RunDelete(Plugin& plugin, int argc, char** argv) {
  ChangeWait wait;
  wait.noWait = TakeNoWaitOption(&argc, argv);
  ReadingSession session;
  if (!ParseReadingArguments(argc, argv, false, kDeleteUsage, &session.options)) return 64;
  // Deleting everything takes a mask that says so.
  if (session.options.masks.empty()) {
    fprintf(stderr, "rarfmt: name the entries to delete\nusage: %s\n", kDeleteUsage);
    return 64;
  }
  const std::string& archive = session.options.archive;
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  // The host chooses the entries as x and l do, and names the masks that
  // select nothing. An archive that cannot be listed whole (one volume of a
  // set, damage) gets the masks as given: the plug-in refuses it on its own,
  // and a partial listing never stands for the whole archive.
  std::vector<ListedEntry> entries;
  int32_t listStatus = 0;
  RegisterNoVolumeSearch(plugin);
  const bool listed = ListAllEntries(plugin, &entries, &listStatus);
  // An archive that cannot be read is not changed.
  if (listStatus == kStatusFileError) {
    plugin.DoneArcFile();
    return ReportStatus(archive, listStatus);
  }
  const Selection selection = SelectEntries(entries, session.options.masks, session.options.excludes, false);
  const int unmatched = listed ? ReportUnmatched(archive, selection) : 0;
  if (listed && selection.chosen.empty()) {
    plugin.DoneArcFile();
    return 2;
  }
  // The listing tells the plug-in whether entries of a newer version are there.
  ArchiveInfo info{};
  plugin.GetExtraInfoArc(&info);
  // A listing that fails only tells nothing: the change refuses on its own.
  plugin.SetArchiveStatus(0);
  int32_t status = 0;
  {
    RegisterReadingCallbacks(plugin, session);
    wait.archive = archive;
    RegisterChangeWait(plugin, &wait);
    FileMaskList masks;
    bool built = listed && BuildNamedMaskList(plugin, entries, selection, &masks);
    if (!listed) {
      plugin.InitFileMaskList(&masks);
      built = true;
      for (const std::string& mask : session.options.masks) built = built && plugin.AppendFileMask(mask.c_str(), &masks) != 0;
      if (!built) plugin.DoneFileMaskList(&masks);
    }
    if (!built) {
      plugin.DoneArcFile();
      fprintf(stderr, "rarfmt: %s: there is not enough memory for the list of names\n", archive.c_str());
      return 4;
    }
    CatchInterrupt();
    CatchTermination();
    plugin.DeleteFileMaskListArc(&masks);
    ReleaseTermination();
    ReleaseInterrupt();
    status = plugin.GetArchiveStatus();
    ClearProgress(session);
    plugin.DoneFileMaskList(&masks);
  }
  plugin.DoneArcFile();
  if (status == kStatusCancelled && session.passwordMissing) return kPasswordMissingExit;  // said once already
  if (status != 0) return ReportChangeFailure(archive, status);
  return unmatched > 0 ? 2 : 0;
}

int RunMakeDirectory(Plugin& plugin, int argc, char** argv) {
  ChangeWait wait;
  wait.noWait = TakeNoWaitOption(&argc, argv);
  // -q: nothing here to keep quiet; taken as every command takes it.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-q") != 0) continue;
    for (int k = i; k + 1 <= argc; k++) argv[k] = argv[k + 1];
    argc--;
    break;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s\n", kMkdirUsage);
    return 64;
  }
  const std::string archive = argv[1];
  // Names take backslashes inside the plug-in; a slash is typed on POSIX.
  std::string name = argv[2];
  std::replace(name.begin(), name.end(), '/', '\\');
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  ArchiveInfo info{};
  RegisterNoVolumeSearch(plugin);
  plugin.GetExtraInfoArc(&info);
  // A listing that fails only tells nothing: the change refuses on its own.
  // An archive that cannot be read is not changed.
  if (const int32_t listStatus = plugin.GetArchiveStatus(); listStatus == kStatusFileError) {
    plugin.DoneArcFile();
    return ReportStatus(archive, listStatus);
  }
  plugin.SetArchiveStatus(0);
  int32_t status = 0;
  {
    wait.archive = archive;
    RegisterChangeWait(plugin, &wait);
    plugin.CreateDirectoryArc(name.c_str());
    status = plugin.GetArchiveStatus();
  }
  plugin.DoneArcFile();
  return ReportChangeFailure(archive, status);
}
