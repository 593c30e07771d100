// rarfmt: a command-line archiver that drives the RAR format plug-in the way
// an archiver application does. Each command lives in its own cmd_*.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/plugin.h"

namespace {

constexpr Command kCommands[] = {
    {"info", "ARCHIVE", "show how the plug-in recognises ARCHIVE (stub length, flags, version)", RunInfo},
    {"a", "[OPTIONS] ARCHIVE FILES...", "create an archive from FILES (directories with their contents), or add them to ARCHIVE", RunAdd},
    {"l", "ARCHIVE [MASK...]", "list the entries of ARCHIVE with sizes, dates, attributes and totals", RunList},
    {"x", "ARCHIVE [-o DIR] [MASK...]", "extract with the stored directories (-y replace, -n keep existing)", RunExtract},
    {"e", "ARCHIVE [-o DIR] [MASK...]", "extract every file into DIR without directories", RunExtractFlat},
    {"t", "ARCHIVE", "test every entry: decode and check CRCs, write nothing", RunTest},
    {"d", "ARCHIVE MASK...", "delete the entries the masks select", RunDelete},
    {"mkdir", "ARCHIVE NAME", "add an empty directory entry NAME", RunMakeDirectory},
    {"sfx", "[OPTIONS] ARCHIVE OUTPUT", "make a self-extracting program (or volume set) from ARCHIVE", RunSfx},
};

void PrintHelp(FILE* out) {
  fprintf(out, "usage: rarfmt COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const Command& c : kCommands) {
    std::string usage = std::string(c.name) + " " + c.arguments;
    fprintf(out, "  %-28s %s\n", usage.c_str(), c.summary);
  }
  fprintf(out, "\nThe plug-in librarfmt.so is loaded from the directory of this program.\n");
}

#ifndef RARFMT_VERSION
#define RARFMT_VERSION "unknown"
#endif

// The version, and where the plug-in comes from: a check that an installed
// rarfmt is complete.
int PrintVersion() {
  printf("rarfmt %s\n", RARFMT_VERSION);
  Plugin plugin;
  std::string error;
  if (!LoadPlugin(&plugin, &error)) {
    fprintf(stderr, "rarfmt: %s\n", error.c_str());
    return 70;
  }
  printf("plug-in: %s\n", plugin.path.c_str());
  UnloadPlugin(&plugin);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) return PrintVersion();
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "help") == 0) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 64 : 0;
  }
  for (const Command& c : kCommands) {
    if (strcmp(argv[1], c.name) != 0) continue;
    Plugin plugin;
    std::string error;
    if (!LoadPlugin(&plugin, &error)) {
      fprintf(stderr, "rarfmt: %s\n", error.c_str());
      return 70;
    }
    int code = c.run(plugin, argc - 1, argv + 1);
    UnloadPlugin(&plugin);
    return code;
  }
  fprintf(stderr, "rarfmt: unknown command '%s' (try rarfmt --help)\n", argv[1]);
  return 64;
}
