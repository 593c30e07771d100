// The plug-in as the host sees it: the shared library loaded from the host's
// own directory and its exports bound by name.
#pragma once
#include <string>

#include "rarfmt.h"

struct Plugin {
  void* library;
  std::string path;  // the file it was loaded from, with '/
#define RARFMT_EXPORT_FIELD(name) decltype(&::name) name;
#include "host/export_names.inc"
#undef RARFMT_EXPORT_FIELD
};

// Loads librarfmt.so from the directory of the running program (or, when
// installed, from the plug-in directory relative to it) and binds every
// export. On failure returns false with a sentence in *error.
bool LoadPlugin(Plugin* plugin, std::string* error);
void UnloadPlugin(Plugin* plugin);
