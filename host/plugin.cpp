#include "host/plugin.h"

#include <cstring>

#include "platform/platform.h"

bool LoadPlugin(Plugin* plugin, std::string* error) {
  *plugin = Plugin{};
  char directory[4096];
  if (!GetOwnModuleDirectory(directory, sizeof directory)) {
    *error = "cannot find the directory of this program";
    return false;
  }
  char fileName[64];
  PlatformLibraryName("rarfmt", fileName, sizeof fileName);
  std::string path = std::string(directory) + fileName;
  plugin->library = LoadSharedLibrary(path.c_str());
  if (plugin->library == nullptr) {
    *error = "cannot load the plug-in " + path;
    return false;
  }
#define RARFMT_EXPORT_FIELD(name)                                                         \
  plugin->name = reinterpret_cast<decltype(&::name)>(BindFunction(plugin->library, #name)); \
  if (plugin->name == nullptr) {                                                          \
    *error = "the plug-in " + path + " lacks the function " #name;                        \
    UnloadPlugin(plugin);                                                                 \
    return false;                                                                         \
  }
#include "host/export_names.inc"
#undef RARFMT_EXPORT_FIELD
  return true;
}

void UnloadPlugin(Plugin* plugin) {
  FreeSharedLibrary(plugin->library);
  *plugin = Plugin{};
}
