// What the host asks of a self-extracting program: the options shared by
// "rarfmt sfx" and "rarfmt a --sfx", the settings block they fill and the
// callbacks the self-extracting library calls while it writes the program.
#pragma once
#include <cstdint>
#include <string>

#include "host/plugin.h"
#include "rarfmt.h"

struct SfxOptions {
  uint32_t volumeSize = 0;  // 0: one file
  bool checked = true;      // the program checks its size, checksum and entry count
  int overwrite = 0;        // the program's default: 0 keep existing files, 1 replace, 2 ask
  std::string destination;  // the program's default directory
  std::string title;
};

extern const char kSfxOptionsUsage[];

// Takes the self-extracting option at argv[*i] (and its value): 1 taken,
// 0 not one of them, -1 a bad value (message in *error).
int ParseSfxOption(int argc, char** argv, int* i, SfxOptions* o, std::string* error);

void FillSfxSettings(const SfxOptions& o, uint8_t settings[kSfxSettingsSize]);

// The library's callbacks: progress on a terminal, Ctrl-C, existing volume
// files kept, no other disk offered.
struct SfxView {
  bool show = false;
  int shownPercent = -1;
};
void RegisterSfxCallbacks(Plugin& plugin, SfxView* view);

// The sentence for a failed creation.
const char* SfxStatusSentence(int32_t status, const SfxOptions& o);
