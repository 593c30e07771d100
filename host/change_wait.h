// A change waits while another change of the same archive runs: the plug-in
// asks through its warning callback, and this answers.
#pragma once
#include <string>

#include "host/plugin.h"

struct ChangeWait {
  std::string archive;  // as the user typed it
  bool noWait = false;  // --no-wait: give up at once
};

// Registers the warning callback; wait outlives the plug-in's change call.
void RegisterChangeWait(Plugin& plugin, ChangeWait* wait);
// For the listing a change makes first: another volume is never looked
// for (a volume is refused by the change itself), so a listing that stops
// there is told from one that could not read the archive.
void RegisterNoVolumeSearch(Plugin& plugin);
// Takes every "--no-wait" before "--" out of argv; true when there was one.
bool TakeNoWaitOption(int* argc, char** argv);
