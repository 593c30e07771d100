// Names that Windows cannot create as they stand: entries from other systems
// may carry them, and each is created under a name that keeps it apart.
#include <cctype>
#include <cstring>

#include "platform/platform.h"

namespace {

bool IsRefusedCharacter(unsigned char c) { return c < 0x20 || strchr("<>:\"|?*", c) != nullptr; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, alone or before a dot: the system
// opens the device whatever the directory or the extension.
bool IsDeviceName(const char* part, size_t length) {
  size_t stem = 0;
  while (stem < length && part[stem] != '.') stem++;
  // "CON .txt" names the device too: spaces before the dot are dropped.
  while (stem > 0 && part[stem - 1] == ' ') stem--;
  char upper[5] = {};
  if (stem < 3 || stem > 4) return false;
  for (size_t i = 0; i < stem; i++) upper[i] = static_cast<char>(toupper(static_cast<unsigned char>(part[i])));
  if (stem == 3) return strcmp(upper, "CON") == 0 || strcmp(upper, "PRN") == 0 || strcmp(upper, "AUX") == 0 ||
                        strcmp(upper, "NUL") == 0;
  return (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0) && upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

size_t MakeCreatableComponent(const char* part, size_t length, char* out, size_t size) {
  size_t o = 0;
  if (IsDeviceName(part, length) && o < size) out[o++] = '_';
  for (size_t i = 0; i < length && o < size; i++) {
    const auto c = static_cast<unsigned char>(part[i]);
    out[o++] = IsRefusedCharacter(c) ? '_' : part[i];
  }
  // The system drops a trailing dot or space, so "a." would become "a".
  if (o > 0 && (out[o - 1] == '.' || out[o - 1] == ' ')) out[o - 1] = '_';
  return o;
}
