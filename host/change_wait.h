// A change waits while another change of the same archive runs: the plug-in
// asks through its warning callback, and this answers.
#pragma once
#include <string>

#include "host/plugin.h"

struct ChangeWait {
  std::string archive;  // as the user typed it
  bool noWait = false;  // --no-wait: give up at once
  int unpackReason = 0; // why a solid rebuild could not unpack an entry into its directory
};

// Registers the warning callback; wait outlives the plug-in's change call.
void RegisterChangeWait(Plugin& plugin, ChangeWait* wait);
// Takes every "--no-wait" before "--" out of argv; true when there was one.
bool TakeNoWaitOption(int* argc, char** argv);
