// The help text of each command, as "rarfmt help CMD" and "rarfmt CMD --help"
// print it.
#pragma once
#include <cstdio>

// The command's whole help (usage, what it does, every option), or nullptr
// for a command that has none of its own.
const char* CommandHelp(const char* name);
// True when an argument before "--" asks for help.
bool AsksForHelp(int argc, char** argv);
