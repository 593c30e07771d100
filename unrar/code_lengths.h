// The count of codes of each length in a table's code lengths, for the
// decoders' table builders alike.
#pragma once
#include <cstddef>
#include <cstdint>

namespace unrar {

// lengthCount[1..maxLength] gets each length's number of codes (unused
// symbols, length 0, are not counted); false when a length is past maxLength.
inline bool CountCodeLengths(const uint8_t* lengths, size_t count, unsigned maxLength, unsigned* lengthCount) {
  for (size_t i = 0; i < count; i++) {
    if (lengths[i] > maxLength) return false;
    lengthCount[lengths[i]]++;
  }
  lengthCount[0] = 0;
  return true;
}

}  // namespace unrar
