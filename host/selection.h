// Which entries a reading command takes: masks as users write them (with
// -x exclusions), matched by the host against the archive's listing and
// handed to the plug-in as the names they selected.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin.h"

// A name (or mask) as users write it: '/' separators, no leading "./" or '/',
// no trailing '/'.
std::string UserForm(const std::string& name);

// Whether a mask selects the name: * and ? (case-insensitive over ASCII,
// Latin, Greek and Cyrillic letters, * also across '/', ? one character); a
// mask without '/' is matched against the name's last part, one with '/' or
// a leading "./" or '/' against the whole name; a mask that selects a
// directory also selects everything below it.
bool MaskSelects(const std::string& mask, const std::string& name);

struct ListedEntry {
  std::string hostName;  // as the plug-in names it (backslashes), without a trailing one
  std::string name;      // user form
  bool directory = false;
  bool solid = false;    // continues the solid stream of the entry before it
  uint64_t size = 0;
};

// Every entry of the open archive in archive order. False with the status
// in *status when the listing fails.
bool ListAllEntries(Plugin& plugin, std::vector<ListedEntry>* entries, int32_t* status);

struct Selection {
  std::vector<size_t> chosen;          // indexes into the listing, in archive order
  std::vector<std::string> unmatched;  // include masks that selected nothing
};

// The entries that an include mask selects (all when there are none) and no
// exclusion does; directories are left out when filesOnly is set.
Selection SelectEntries(const std::vector<ListedEntry>& entries, const std::vector<std::string>& includes,
                        const std::vector<std::string>& excludes, bool filesOnly);

// A plug-in mask list that takes exactly the chosen entries from index
// `from` on; "*.*" when that is every entry of the archive. False, with the
// list empty, when there is nothing to take or the list cannot be built:
// an empty list would take every entry, so it must not be used then.
bool BuildChosenMaskList(Plugin& plugin, const std::vector<ListedEntry>& entries, const Selection& selection,
                         size_t from, FileMaskList* list);
