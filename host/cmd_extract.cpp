// rarfmt x ARCHIVE [-o DIR] [MASK...]: extracts with the stored directories;
// rarfmt e: the same, every file straight into the output directory.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/display_name.h"
#include "host/reading_session.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

constexpr int32_t kNamesOnly = 0;
constexpr int32_t kFullNames = 2;

// Makes the output directory and its missing parents.
bool MakeOutputDirectory(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i < dir.size() && dir[i] != '/' && dir[i] != '\\') continue;
    std::string part = dir.substr(0, i);
    if (!IsExistingDirectory(part.c_str()) && MakeDirectory(part.c_str()) != 0) return false;
  }
  return true;
}

int Extract(Plugin& plugin, int argc, char** argv, int32_t pathsMode, const char* usage) {
  ReadingSession session;
  session.options.outputDir = ".";
  if (!ParseReadingArguments(argc, argv, true, usage, &session.options)) return 64;
  const std::string& archive = session.options.archive;
  const std::string& output = session.options.outputDir;
  if (!MakeOutputDirectory(output)) {
    fprintf(stderr, "rarfmt: cannot make the output directory %s\n", output.c_str());
    return 3;
  }
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  RegisterReadingCallbacks(plugin, session);
  DecompExtraFeatures features{};
  features.pathsMode = pathsMode;
  snprintf(features.outputPath, sizeof features.outputPath, "%s", HostForm(output).c_str());
  plugin.SetDecompExtraFeatures(&features);

  FileMaskList masks;
  BuildMaskList(plugin, session.options, &masks);
  CatchInterrupt();
  plugin.ExtractFileMaskListArc(&masks);
  ReleaseInterrupt();
  int32_t status = plugin.GetArchiveStatus();
  ClearProgress(session);
  plugin.DoneFileMaskList(&masks);
  plugin.DoneArcFile();
  if (status == 0) {
    int32_t extracted = session.entries - session.kept - session.refused;
    printf("%s: %d entr%s extracted to %s", archive.c_str(), extracted, extracted == 1 ? "y" : "ies", output.c_str());
    if (session.kept > 0) printf(", %d existing file%s kept", session.kept, session.kept == 1 ? "" : "s");
    printf("\n");
    if (session.refused > 0) {
      fprintf(stderr, "rarfmt: %s: %d entr%s refused because of links\n", archive.c_str(), session.refused,
              session.refused == 1 ? "y" : "ies");
      return 1;
    }
  }
  return ReportStatus(session, status);
}

}  // namespace

int RunExtract(Plugin& plugin, int argc, char** argv) {
  return Extract(plugin, argc, argv, kFullNames, "rarfmt x ARCHIVE [-o DIR] [-y|-n] [-P PASSWORD] [MASK...]");
}

int RunExtractFlat(Plugin& plugin, int argc, char** argv) {
  return Extract(plugin, argc, argv, kNamesOnly, "rarfmt e ARCHIVE [-o DIR] [-y|-n] [-P PASSWORD] [MASK...]");
}
