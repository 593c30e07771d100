/*
 * Answers the plug-in's warnings during a change, using the ChangeWait record that comes back as
 * the host value, and takes --no-wait off the command line before other options are parsed.
 */
#include "host/change_wait.h"

#include <cstdio>
#include <cstring>

#include "host/display_name.h"

namespace {

int32_t RARFMT_CALL OnWarning(HostValue host, int32_t code) {
  if (host == 0) return 0;  // registered for an archive that is done with
  ChangeWait& wait = *reinterpret_cast<ChangeWait*>(host);
  if (code >= kWarningEntryNotCreated && code < kWarningEntryNotRead) wait.unpackReason = code - kWarningEntryNotCreated;
  // 1 gives up at once, 0 goes on waiting.
  if (code == kWarningArchiveBusy) return wait.noWait ? 1 : 0;
  if (code == kWarningStillWaiting) {
    fprintf(stderr, "rarfmt: %s: another change of this archive is under way; waiting for it to end\n",
            Printable(wait.archive).c_str());
    fflush(stderr);
  }
  return 0;
}

}  // namespace

void RegisterChangeWait(Plugin& plugin, ChangeWait* wait) {
  plugin.SetSetWarningProc(reinterpret_cast<HostValue>(wait), OnWarning);
}

bool TakeNoWaitOption(int* argc, char** argv) {
  bool found = false;
  int kept = 1;
  bool ended = false;
  for (int i = 1; i < *argc; i++) {
    // The "--" itself stays in argv for the later parser.
    if (!ended && strcmp(argv[i], "--") == 0) ended = true;
    if (!ended && strcmp(argv[i], "--no-wait") == 0) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  *argc = kept;
  // kept never exceeds the old count, so this stays within argv and its closing null.
  argv[kept] = nullptr;
  return found;
}
