// Names that Windows cannot create as they stand: entries from other systems
// may carry them, and each is created under a name that keeps it apart.
#include <cstring>

#include "common/windows_names.h"
#include "platform/platform.h"

namespace {

bool IsRefusedCharacter(unsigned char c) { return c < 0x20 || strchr("<>:\"|?*", c) != nullptr; }

}  // namespace

size_t MakeCreatableComponent(const char* part, size_t length, char* out, size_t size) {
  size_t o = 0;
  if (windows_names::IsDeviceName(part, length) && o < size) out[o++] = '_';
  for (size_t i = 0; i < length && o < size; i++) {
    const auto c = static_cast<unsigned char>(part[i]);
    out[o++] = IsRefusedCharacter(c) ? '_' : part[i];
  }
  // The system drops a trailing dot or space, so "a." would become "a".
  if (o > 0 && (out[o - 1] == '.' || out[o - 1] == ' ')) out[o - 1] = '_';
  return o;
}
