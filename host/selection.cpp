#include "host/selection.h"

#include <cstring>

#include "common/rar_blocks.h"
#include "host/archive_listing.h"
#include "platform/platform.h"

namespace {

// The bytes of the character that starts at text: one for a byte that
// starts no UTF-8 sequence, never past the terminator.
size_t CharacterLength(const char* text) {
  const auto lead = static_cast<unsigned char>(*text);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  for (size_t i = 1; i < n; i++)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  return n;
}

// * any run of characters (also '/'), ? one character. Both sides come
// folded to upper case.
bool Glob(const char* pattern, const char* text) {
  const char* starPattern = nullptr;
  const char* starText = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starText = text;
    } else if (*pattern == '?') {
      pattern++;
      text += CharacterLength(text);
    } else if (*pattern != '\0' && *pattern == *text) {
      pattern++;
      text++;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      starText += CharacterLength(starText);
      text = starText;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  return *pattern == '\0';
}

// Letter case folded as the platform folds names: ASCII, and the Latin,
// Greek and Cyrillic letters of UTF-8.
std::string Folded(const std::string& text) {
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  AnsiUpper(bytes.data());
  return bytes.data();
}

// A mask with '/' (or anchored at the top) is matched against the whole
// name, any other against its last part.
bool MatchesItself(const std::string& mask, const std::string& name, bool whole) {
  if (whole) return Glob(mask.c_str(), name.c_str());
  size_t slash = name.rfind('/');
  return Glob(mask.c_str(), slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1);
}

}  // namespace

std::string UserForm(const std::string& nameIn) {
  std::string name = nameIn;
  for (char& c : name)
    if (c == '\\') c = '/';
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

bool MaskSelects(const std::string& maskIn, const std::string& name) {
  const std::string mask = Folded(UserForm(maskIn));
  if (mask.empty() || mask == ".") return true;
  // "./x" and "/x" name x at the top, not every x below it.
  const bool anchored = maskIn.rfind("./", 0) == 0 || maskIn.rfind(".\\", 0) == 0 || maskIn[0] == '/' ||
                        maskIn[0] == '\\';
  const bool whole = anchored || mask.find('/') != std::string::npos;
  // The name itself, or a directory it lies in.
  std::string path = Folded(name);
  for (;;) {
    if (MatchesItself(mask, path, whole)) return true;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    path.resize(slash);
  }
}

bool ListAllEntries(Plugin& plugin, std::vector<ListedEntry>* entries, int32_t* status) {
  const ArchiveListing listing(plugin);
  *status = listing.status();
  for (const ArcFileEntry* e = listing.head(); e != nullptr; e = e->next) {
    ListedEntry entry;
    entry.hostName = e->entryName;
    while (!entry.hostName.empty() && entry.hostName.back() == '\\') entry.hostName.pop_back();
    entry.name = UserForm(entry.hostName);
    entry.directory = rar_block::IsDirectoryField(static_cast<uint16_t>(e->headFlags)) || (e->attributes & 0x10) != 0;
    // File type bits in the attributes, where present, overrule the tests above: 0x4000 is a
    // directory and other types are not.
    if ((e->attributes & 0xF000) != 0) entry.directory = (e->attributes & 0xF000) == 0x4000;
    entry.solid = (e->headFlags & 0x10) != 0;
    entry.size = e->unpSize;
    entries->push_back(entry);
  }
  return *status == 0;
}

Selection SelectEntries(const std::vector<ListedEntry>& entries, const std::vector<std::string>& includes,
                        const std::vector<std::string>& excludes, bool filesOnly) {
  Selection s;
  std::vector<bool> used(includes.size(), false);
  for (size_t i = 0; i < entries.size(); i++) {
    const ListedEntry& e = entries[i];
    bool taken = includes.empty();
    // The loop goes on after a match so that each mask that selects something is marked as used,
    // even if an exclusion or filesOnly then drops the entry.
    for (size_t m = 0; m < includes.size(); m++) {
      if (MaskSelects(includes[m], e.name)) {
        used[m] = true;
        taken = true;
      }
    }
    if (!taken) continue;
    bool excluded = false;
    for (const std::string& x : excludes) excluded = excluded || MaskSelects(x, e.name);
    if (excluded || (filesOnly && e.directory)) continue;
    s.chosen.push_back(i);
  }
  for (size_t m = 0; m < includes.size(); m++)
    if (!used[m]) s.unmatched.push_back(includes[m]);
  return s;
}

bool BuildChosenMaskList(Plugin& plugin, const std::vector<ListedEntry>& entries, const Selection& selection,
                         size_t from, FileMaskList* list) {
  plugin.InitFileMaskList(list);
  if (from >= selection.chosen.size()) return false;
  // One mask replaces the names only when nothing is skipped or left out; otherwise it would take
  // unchosen entries too.
  if (from == 0 && selection.chosen.size() == entries.size()) return plugin.AppendFileMask("*.*", list) != 0;
  for (size_t k = from; k < selection.chosen.size(); k++) {
    if (plugin.AppendFileMask(entries[selection.chosen[k]].hostName.c_str(), list) == 0) {
      // Releases the part already built, since a partial list would silently miss chosen entries.
      plugin.DoneFileMaskList(list);
      return false;
    }
  }
  return true;
}
