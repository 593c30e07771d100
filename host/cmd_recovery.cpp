// rarfmt rr ARCHIVE [PERCENT]: adds a recovery record (3% without PERCENT);
// rarfmt rr ARCHIVE 0 removes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/change_wait.h"
#include "host/commands.h"
#include "host/reading_session.h"

namespace {

const char kRecoveryUsage[] = "rarfmt rr [--no-wait] ARCHIVE [PERCENT]";

}  // namespace

int RunRecovery(Plugin& plugin, int argc, char** argv) {
  ChangeWait wait;
  wait.noWait = TakeNoWaitOption(&argc, argv);
  std::string archive;
  long percent = 3;
  bool percentGiven = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-q") == 0) continue;
    char* end = nullptr;
    // The first word without a leading dash is the archive, so the percentage has to follow it: in
    // "rr 5 a.rar" the 5 becomes the archive, and a.rar, being no number, ends in the usage error.
    if (archive.empty() && argv[i][0] != '-') {
      archive = argv[i];
    } else if (!percentGiven && (percent = strtol(argv[i], &end, 10), end != argv[i] && *end == '\0') &&
               percent >= 0 && percent <= 100) {
      // The whole word must be a number from 0 to 100: "10" gives 10, while "3x" leaves end on the
      // x and is refused. A second number is refused too.
      percentGiven = true;
    } else {
      fprintf(stderr, "usage: %s\n", kRecoveryUsage);
      return 64;
    }
  }
  if (archive.empty()) {
    fprintf(stderr, "usage: %s\n", kRecoveryUsage);
    return 64;
  }
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  wait.archive = archive;
  // Registered by address: wait has to stay alive until the change is done.
  RegisterChangeWait(plugin, &wait);
  if (percent == 0) {
    plugin.StripDamageProtXionArc();
  } else {
    const RecoverySettings settings{static_cast<int32_t>(percent), 0};
    plugin.AddDamageProtXionArc(&settings);
  }
  const int32_t status = plugin.GetArchiveStatus();
  plugin.DoneArcFile();
  return ReportStatus(archive, status);
}
