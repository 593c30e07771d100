// rarfmt r ARCHIVE [OUTPUT]: writes a repaired copy of a damaged archive
// beside it (ARCHIVE.repaired.rar without OUTPUT); the archive is only read.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/reading_session.h"

namespace {

const char kRepairUsage[] = "rarfmt r ARCHIVE [OUTPUT]";

int32_t RARFMT_CALL NameLoss(HostValue host, const char* what) {
  // The host value is the address of RunRepair's lost counter, handed over with SetSkipFileProc.
  auto* lost = reinterpret_cast<int*>(host);
  (*lost)++;
  fprintf(stderr, "rarfmt: lost: %s\n", what);
  return 1;
}

std::string DefaultOutput(const std::string& archive) {
  const size_t slash = archive.rfind('/');
  size_t dot = archive.rfind('.');
  // A dot starts an extension only when at least one character of the file name stands before it.
  // "dir/old.rar" becomes "dir/old.repaired.rar"; in "v1.2/data" the dot lies before the slash and
  // in "dir/.rar" right after it, so both get ".repaired" at the end.
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2)) dot = archive.size();
  return archive.substr(0, dot) + ".repaired" + archive.substr(dot);
}

}  // namespace

int RunRepair(Plugin& plugin, int argc, char** argv) {
  std::string archive, output;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-q") == 0) continue;
    if (archive.empty()) archive = argv[i];
    else if (output.empty()) output = argv[i];
    else {
      fprintf(stderr, "usage: %s\n", kRepairUsage);
      return 64;
    }
  }
  if (archive.empty()) {
    fprintf(stderr, "usage: %s\n", kRepairUsage);
    return 64;
  }
  if (output.empty()) output = DefaultOutput(archive);
  // A damaged archive may not open as one: the repair reads it whole anyway.
  plugin.InitArcFile(archive.c_str());
  int32_t status = plugin.GetArchiveStatus();
  if (status == kStatusMissingFile) {
    plugin.DoneArcFile();
    return ReportStatus(archive, status);
  }
  // Clears what opening the damaged archive left behind, so that the status read after
  // BuildUnDamagedArc belongs to the repair alone.
  plugin.SetArchiveStatus(0);
  int lost = 0;
  plugin.SetSkipFileProc(reinterpret_cast<HostValue>(&lost), NameLoss);
  plugin.BuildUnDamagedArc(output.c_str());
  status = plugin.GetArchiveStatus();
  plugin.DoneArcFile();
  if (status == 0) {
    printf("%s: repaired copy written to %s\n", archive.c_str(), output.c_str());
    return 0;
  }
  // A salvage also leaves a copy, but exits with 7, which sets it apart from the full repair's 0.
  if (status == kStatusDamaged) {
    printf("%s: salvaged into %s; %d part%s lost\n", archive.c_str(), output.c_str(), lost, lost == 1 ? "" : "s");
    return 7;
  }
  return ReportStatus(archive, status);
}
