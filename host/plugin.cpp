/*
 * Loads the plug-in library and fills a Plugin with its functions, looked up by name. It tries the
 * program's own directory first and then, if the build defines one, the installed plug-in
 * directory. A Plugin is usable only after LoadPlugin returned true, and its functions must not be
 * called after UnloadPlugin.
 */
#include "host/plugin.h"

#include <cstring>

#include "host/plugin_strings.h"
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
  // Beside the program in a build; in an installed tree, in the plug-in
  // directory the install placed relative to the program's own.
  std::string path = std::string(directory) + fileName;
  plugin->library = LoadSharedLibrary(path.c_str());
#ifdef RARFMT_PLUGIN_RELATIVE_DIR
  if (plugin->library == nullptr) {
    std::string installed = std::string(directory) + RARFMT_PLUGIN_RELATIVE_DIR + fileName;
    for (char& c : installed)
      if (c == '/') c = '\\';
    plugin->library = LoadSharedLibrary(installed.c_str());
    // path changes only on success, so a failure message names the first place tried.
    if (plugin->library != nullptr) path = installed;
  }
#endif
  if (plugin->library == nullptr) {
    for (char& c : path)
      if (c == '\\') c = '/';
    *error = "cannot load the plug-in " + path + " (is rarfmt installed completely?)";
    return false;
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  plugin->path = path;
// Expanded once for each name in export_names.inc, the same list that declares the fields of
// Plugin. One absent function unloads the library and fails the whole load.
#define RARFMT_EXPORT_FIELD(name)                                                         \
  plugin->name = reinterpret_cast<decltype(&::name)>(BindFunction(plugin->library, #name)); \
  if (plugin->name == nullptr) {                                                          \
    *error = "the plug-in " + path + " lacks the function " #name;                        \
    UnloadPlugin(plugin);                                                                 \
    return false;                                                                         \
  }
#include "host/export_names.inc"
#undef RARFMT_EXPORT_FIELD
  // Must follow the binding, because it saves the bound pointers before replacing some of them.
  BindStringConversions(plugin);
  return true;
}

void UnloadPlugin(Plugin* plugin) {
  FreeSharedLibrary(plugin->library);
  *plugin = Plugin{};
}
