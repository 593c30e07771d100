// rarfmt: a command-line archiver that drives the RAR format plug-in the way
// an archiver application does. Each command lives in its own cmd_*.cpp.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/help.h"
#include "host/long_options.h"
#include "host/password_source.h"
#include "host/plugin.h"
#include "platform/terminal.h"

namespace {

// This table drives both dispatch and help: a row makes its command reachable and listed, in the
// order given here. "help" has no row and is handled apart.
constexpr Command kCommands[] = {
    {"info", "ARCHIVE", "show what the plug-in says of ARCHIVE (solid, volume, version)", RunInfo},
    {"a", "[OPTIONS] ARCHIVE FILES...", "create an archive from FILES (directories with their contents), or add them to ARCHIVE", RunAdd},
    {"u", "[OPTIONS] ARCHIVE FILES...", "as a, but an entry is replaced only by a newer file, unasked", RunUpdate},
    {"f", "[OPTIONS] ARCHIVE FILES...", "freshen: replace entries by newer files; add no new names", RunFreshen},
    {"l", "ARCHIVE [MASK...]", "list the entries of ARCHIVE with sizes, dates, attributes and totals", RunList},
    {"x", "ARCHIVE [-o DIR] [MASK...]", "extract with the stored directories (-y replace, -n keep existing)", RunExtract},
    {"e", "ARCHIVE [-o DIR] [MASK...]", "extract every file into DIR without directories", RunExtractFlat},
    {"t", "ARCHIVE [MASK...]", "test the entries: decode and check CRCs, write nothing", RunTest},
    {"p", "ARCHIVE NAME", "write the file NAME of the archive to standard output", RunPrint},
    {"d", "ARCHIVE MASK...", "delete the entries the masks select", RunDelete},
    {"mkdir", "ARCHIVE NAME", "add an empty directory entry NAME", RunMakeDirectory},
    {"c", "ARCHIVE [-z FILE] [--entry NAME]", "set the archive's comment, or an entry's, from FILE or standard input", RunComment},
    {"rr", "ARCHIVE [PERCENT]", "add a recovery record of PERCENT (default 3) of the archive; 0 removes it", RunRecovery},
    {"r", "ARCHIVE [OUTPUT]", "write a repaired copy of a damaged ARCHIVE beside it (ARCHIVE.repaired.rar)", RunRepair},
    {"sfx", "[OPTIONS] ARCHIVE OUTPUT", "make a self-extracting program (or volume set) from ARCHIVE", RunSfx},
};

void PrintHelp(FILE* out) {
  fprintf(out, "usage: rarfmt COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const Command& c : kCommands) {
    std::string usage = std::string(c.name) + " " + c.arguments;
    fprintf(out, "  %-28s %s\n", usage.c_str(), c.summary);
  }
  fprintf(out, "  %-28s %s\n", "help [COMMAND]", "list the commands, or show one command's options");
  fprintf(out, "\nEvery command takes -q (no progress or summary). Long forms: --solid (-s),\n"
               "--output DIR (-o), --exclude MASK (-x), --password PASSWORD (-P), --quiet (-q),\n"
               "--yes (-y). @LISTFILE, or - for standard input, stands for the names it holds,\n"
               "one a line. A password without the command line: --password-fd N (the first\n"
               "line of descriptor N), --password-file F, or RARFMT_PASSWORD (used by a only\n"
               "with -p).\n");
  fprintf(out, "\n'rarfmt help COMMAND' or 'rarfmt COMMAND --help' shows a command's options;\n"
               "'rarfmt --version' the version and the plug-in it loads. Exit codes: 0 done,\n"
               "1 some files left out, 2 no such file, 3 a file cannot be read or written,\n"
               "4 no memory, 5 cancelled, 6 not possible here, 7 damaged data or wrong password,\n"
               "8 not a RAR archive, 9 not supported, 10 a volume of the set missing,\n"
               "11 another change of the archive under way (--no-wait), 64 usage error,\n"
               "70 no plug-in.\n");
}

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// valid for the whole run.
const Command* FindCommand(const char* name) {
  for (const Command& c : kCommands)
    if (strcmp(name, c.name) == 0) return &c;
  return nullptr;
}

// Falls back on the table row's arguments and summary when the command has no help text of its
// own.
void PrintCommandHelp(const Command& c) {
  const char* text = CommandHelp(c.name);
  if (text != nullptr) {
    fputs(text, stdout);
  } else {
    printf("usage: rarfmt %s %s\n%s\n", c.name, c.arguments, c.summary);
  }
}

// rarfmt help [COMMAND]
int RunHelp(int argc, char** argv) {
  // argv[1] is the word "help" itself, so fewer than three arguments means that no command was
  // named.
  if (argc < 3) {
    PrintHelp(stdout);
    return 0;
  }
  // "help" is not in kCommands, so FindCommand would reject it. There is no row to fall back on
  // either: CommandHelp must hold a text for "help".
  if (strcmp(argv[2], "help") == 0 || strcmp(argv[2], "--help") == 0 || strcmp(argv[2], "-h") == 0) {
    fputs(CommandHelp("help"), stdout);
    return 0;
  }
  const Command* c = FindCommand(argv[2]);
  if (c == nullptr) {
    fprintf(stderr, "rarfmt: there is no command '%s' (rarfmt --help lists them)\n", argv[2]);
    return 64;
  }
  PrintCommandHelp(*c);
  return 0;
}

#ifndef RARFMT_VERSION
// Used when the build defines no version.
#define RARFMT_VERSION "unknown"
#endif

// The version, and where the plug-in comes from: a check that an installed
// rarfmt is complete.
int PrintVersion() {
  // Printed before the plug-in is loaded, so the version shows even when loading fails and the
  // exit code is 70.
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

// Declared ahead because main calls it before its definition; both unnamed namespace blocks in one
// source file are the same namespace.
int RunArguments(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  PrepareTerminalText();
  // Every argument in UTF-8, as the plug-in and the platform layer take names.
  std::vector<std::string> arguments = ReadArguments(argc, argv);
  std::vector<char*> pointers;
  // The pointers lead into the strings' own buffers, so arguments must outlive the call and must
  // not change from here on.
  for (std::string& a : arguments) pointers.push_back(a.data());
  // Ends the array with a null pointer as a C argv does; the count passed on leaves it out.
  pointers.push_back(nullptr);
  return RunArguments(static_cast<int>(arguments.size()), pointers.data());
}

namespace {

// Handles the options that need no command, then runs the row whose name is argv[1]. The steps
// before the run go from cheap to costly, and each failure returns its own exit code.
int RunArguments(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) return PrintVersion();
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    // Help that was asked for goes to standard output with code 0. A missing command is a usage
    // error, so the same text goes to standard error with 64.
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 64 : 0;
  }
  if (strcmp(argv[1], "help") == 0) return RunHelp(argc, argv);
  for (const Command& c : kCommands) {
    if (strcmp(argv[1], c.name) != 0) continue;
    // Shifted by one so that the command name stands at index 0. Asked before anything is expanded
    // or loaded, so help works without a readable list, a password or the plug-in.
    if (AsksForHelp(argc - 1, argv + 1)) {
      PrintCommandHelp(c);
      return 0;
    }
    // The command's own arguments, long options and name lists expanded.
    std::vector<std::string> given(argv + 1, argv + argc);
    std::vector<std::string> expanded;
    std::string error;
    // Must come before the password step: "--password=abc" becomes "-P" and "abc" here, and
    // TakePasswordSources looks only for the short form when it decides whether RARFMT_PASSWORD
    // applies.
    if (!ExpandArguments(given, &expanded, &error)) {
      fprintf(stderr, "rarfmt: %s\n", error.c_str());
      return 2;
    }
    if (const int code = TakePasswordSources(&expanded, &error); code != 0) {
      fprintf(stderr, "rarfmt: %s\n", error.c_str());
      return code;
    }
    std::vector<char*> pointers;
    // Taken only once both steps are done, since either may replace the strings these pointers
    // lead into.
    for (std::string& a : expanded) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    Plugin plugin;
    // Loaded last, so mistakes in the arguments are reported even where the plug-in is absent.
    if (!LoadPlugin(&plugin, &error)) {
      fprintf(stderr, "rarfmt: %s\n", error.c_str());
      return 70;
    }
    // The command sees its own name as argument 0 and its result becomes the exit code, kept in a
    // variable so the plug-in can be unloaded first.
    int code = c.run(plugin, static_cast<int>(expanded.size()), pointers.data());
    UnloadPlugin(&plugin);
    return code;
  }
  // Reached only when no row matched, as a matching row returns on every path.
  fprintf(stderr, "rarfmt: there is no command '%s' (rarfmt --help lists them)\n", argv[1]);
  return 64;
}

}  // namespace
