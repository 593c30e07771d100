// rarfmt sfx [OPTIONS] ARCHIVE OUTPUT: turns an existing archive into a
// self-extracting program (CreateExeArc), one file or a set of volumes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/sfx_options.h"
#include "host/status_text.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageExit = 64;

void PrintUsage() {
  fprintf(stderr, "usage: rarfmt sfx [OPTIONS] ARCHIVE OUTPUT\n%s", kSfxOptionsUsage);
}

}  // namespace

int RunSfx(Plugin& plugin, int argc, char** argv) {
  SfxOptions o;
  std::vector<std::string> positional;
  bool quiet = false;
  for (int i = 1; i < argc; i++) {
    std::string error;
    if (strcmp(argv[i], "-q") == 0) {
      quiet = true;
      continue;
    }
    // A negative result is a usage error whose text is in error, 1 means the option was taken, and
    // any other value leaves the word to the tests below. i goes in by address, so the parser can
    // step over an option's value.
    const int taken = ParseSfxOption(argc, argv, &i, &o, &error);
    if (taken < 0) {
      fprintf(stderr, "rarfmt: %s\n", error.c_str());
      PrintUsage();
      return kUsageExit;
    }
    if (taken == 1) continue;
    // A lone "-" is not treated as an option and goes on to the positional words.
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      fprintf(stderr, "rarfmt: unknown option %s\n", argv[i]);
      PrintUsage();
      return kUsageExit;
    }
    positional.push_back(argv[i]);
  }
  if (positional.size() != 2) {
    PrintUsage();
    return kUsageExit;
  }
  const std::string& archive = positional[0];
  const std::string& output = positional[1];

  plugin.InitArcFile(archive.c_str());
  int32_t status = plugin.GetArchiveStatus();
  if (status != 0) {
    plugin.DoneArcFile();
    fprintf(stderr, "rarfmt: %s: %s\n", archive.c_str(), StatusSentence(status));
    return ExitCodeForStatus(status);
  }
  SfxView view;
  view.show = IsTerminal(Stream::output) && !quiet;
  // view is registered by address and has to outlive the CreateExeArc call.
  RegisterSfxCallbacks(plugin, &view);
  uint8_t settings[kSfxSettingsSize];
  FillSfxSettings(o, settings);
  // Interrupts are caught just around the conversion and the reading of its status.
  CatchInterrupt();
  plugin.CreateExeArc(output.c_str(), settings);
  status = plugin.GetArchiveStatus();
  ReleaseInterrupt();
  plugin.DoneArcFile();
  // Blanks 40 columns of the progress line and puts the cursor back at its start, so that what is
  // printed next does not mix with it.
  if (view.show) printf("\r%40s\r", "");
  if (status != 0) {
    fprintf(stderr, "rarfmt: %s: %s\n", output.c_str(), SfxStatusSentence(status, o));
    return ExitCodeForStatus(status);
  }
  return 0;
}
