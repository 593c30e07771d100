// rarfmt d ARCHIVE MASK...: deletes the entries the masks select;
// rarfmt mkdir ARCHIVE NAME: adds an empty directory entry.
#include <algorithm>
#include <cstdio>
#include <string>

#include "host/commands.h"
#include "host/reading_session.h"
#include "platform/terminal.h"

namespace {

const char kDeleteUsage[] = "rarfmt d ARCHIVE [-P PASSWORD] MASK...";
const char kMkdirUsage[] = "rarfmt mkdir ARCHIVE NAME";

}  // namespace

int RunDelete(Plugin& plugin, int argc, char** argv) {
  ReadingSession session;
  if (!ParseReadingArguments(argc, argv, false, kDeleteUsage, &session.options)) return 64;
  // Deleting everything takes a mask that says so.
  if (session.options.masks.empty()) {
    fprintf(stderr, "rarfmt: name the entries to delete\nusage: %s\n", kDeleteUsage);
    return 64;
  }
  const std::string& archive = session.options.archive;
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  // The listing tells the plug-in whether entries of a newer version are there.
  ArchiveInfo info{};
  plugin.GetExtraInfoArc(&info);
  // A listing that fails only tells nothing: the change refuses on its own.
  plugin.SetArchiveStatus(0);
  int32_t status = 0;
  {
    RegisterReadingCallbacks(plugin, session);
    FileMaskList masks;
    BuildMaskList(plugin, session.options, &masks);
    CatchInterrupt();
    plugin.DeleteFileMaskListArc(&masks);
    ReleaseInterrupt();
    status = plugin.GetArchiveStatus();
    ClearProgress(session);
    plugin.DoneFileMaskList(&masks);
  }
  plugin.DoneArcFile();
  return ReportStatus(archive, status);
}

int RunMakeDirectory(Plugin& plugin, int argc, char** argv) {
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
  plugin.GetExtraInfoArc(&info);
  // A listing that fails only tells nothing: the change refuses on its own.
  plugin.SetArchiveStatus(0);
  int32_t status = 0;
  {
    plugin.CreateDirectoryArc(name.c_str());
    status = plugin.GetArchiveStatus();
  }
  plugin.DoneArcFile();
  return ReportStatus(archive, status);
}
