// The host's commands: one file per command (cmd_<name>.cpp), listed in the
// table of main.cpp.
#pragma once
#include "host/plugin.h"

struct Command {
  const char* name;
  const char* arguments;  // shown in the usage line
  const char* summary;
  int (*run)(Plugin& plugin, int argc, char** argv);  // argv[0] is the command name
};

int RunInfo(Plugin& plugin, int argc, char** argv);
int RunAdd(Plugin& plugin, int argc, char** argv);
int RunUpdate(Plugin& plugin, int argc, char** argv);   // a, replacing entries only with newer files
int RunFreshen(Plugin& plugin, int argc, char** argv);  // u, adding no new names
// The options of "a", for its usage errors and its help.
const char* AddCommandHelp();
int RunList(Plugin& plugin, int argc, char** argv);
int RunExtract(Plugin& plugin, int argc, char** argv);
int RunExtractFlat(Plugin& plugin, int argc, char** argv);
int RunTest(Plugin& plugin, int argc, char** argv);
int RunPrint(Plugin& plugin, int argc, char** argv);
int RunDelete(Plugin& plugin, int argc, char** argv);
int RunMakeDirectory(Plugin& plugin, int argc, char** argv);
int RunSfx(Plugin& plugin, int argc, char** argv);
int RunComment(Plugin& plugin, int argc, char** argv);
int RunRecovery(Plugin& plugin, int argc, char** argv);
int RunRepair(Plugin& plugin, int argc, char** argv);
