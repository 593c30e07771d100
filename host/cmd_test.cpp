// rarfmt t ARCHIVE: decodes every entry and checks its CRC; writes nothing.
#include <cstdio>
#include <string>

#include "host/commands.h"
#include "host/reading_session.h"
#include "platform/terminal.h"

int RunTest(Plugin& plugin, int argc, char** argv) {
  ReadingSession session;
  if (!ParseReadingArguments(argc, argv, false, "rarfmt t ARCHIVE [-P PASSWORD]", &session.options)) return 64;
  const std::string& archive = session.options.archive;
  if (!session.options.masks.empty()) {
    fprintf(stderr, "rarfmt: t tests every entry; masks are not taken\n");
    return 64;
  }
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  RegisterReadingCallbacks(plugin, session);
  CatchInterrupt();
  plugin.TestArc();
  ReleaseInterrupt();
  int32_t status = plugin.GetArchiveStatus();
  ClearProgress(session);
  plugin.DoneArcFile();
  if (status == 0) {
    printf("%s: %d entr%s tested, all OK\n", archive.c_str(), session.entries, session.entries == 1 ? "y" : "ies");
  }
  return ReportStatus(session, status);
}
