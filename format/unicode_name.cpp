// Packing of the Unicode name field. One high byte serves the whole name;
// each character is then a byte (high byte 0 or the common one), two
// bytes, or part of a run that repeats the narrow name's bytes.
#include "format/unicode_name.h"

namespace {

constexpr int kByte = 0;
constexpr int kByteWithHigh = 1;
constexpr int kTwoBytes = 2;
constexpr int kNarrowRun = 3;
constexpr size_t kLongestRun = 0x7F + 2;

// The high byte most characters need: that of the first character above
// 0xFF, or 0.
uint8_t CommonHighByte(const uint16_t* wide, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (wide[i] > 0xFF) return static_cast<uint8_t>(wide[i] >> 8);
  return 0;
}

// How many characters from i on are the narrow name's bytes unchanged.
size_t NarrowRunAt(const char* narrow, size_t narrowLength, const uint16_t* wide, size_t wideLength,
                   size_t i) {
  size_t n = 0;
  while (i + n < wideLength && i + n < narrowLength && n < kLongestRun &&
         wide[i + n] == static_cast<unsigned char>(narrow[i + n]))
    n++;
  return n;
}

struct PackedWriter {
  uint8_t* out;
  size_t size;
  size_t length = 0;
  size_t flagsAt = 0;
  int fieldsLeft = 0;
  bool overflow = false;

  void Put(uint8_t b) {
    if (length < size) {
      out[length] = b;
    } else {
      overflow = true;
    }
    length++;
  }
  // Starts a new flags byte every four characters.
  void Mode(int mode) {
    if (fieldsLeft == 0) {
      flagsAt = length;
      Put(0);
      fieldsLeft = 4;
    }
    fieldsLeft--;
    if (flagsAt < size) out[flagsAt] = static_cast<uint8_t>(out[flagsAt] | mode << (2 * fieldsLeft));
  }
};

}  // namespace

size_t PackUnicodeName(const char* narrow, size_t narrowLength, const uint16_t* wide,
                       size_t wideLength, uint8_t* out, size_t size) {
  PackedWriter w{out, size};
  const uint8_t high = CommonHighByte(wide, wideLength);
  w.Put(high);
  for (size_t i = 0; i < wideLength;) {
    size_t run = NarrowRunAt(narrow, narrowLength, wide, wideLength, i);
    if (run >= 2) {
      w.Mode(kNarrowRun);
      w.Put(static_cast<uint8_t>(run - 2));
      i += run;
      continue;
    }
    const uint16_t c = wide[i++];
    if (c >> 8 == 0) {
      w.Mode(kByte);
      w.Put(static_cast<uint8_t>(c));
    } else if (c >> 8 == high) {
      w.Mode(kByteWithHigh);
      w.Put(static_cast<uint8_t>(c));
    } else {
      w.Mode(kTwoBytes);
      w.Put(static_cast<uint8_t>(c));
      w.Put(static_cast<uint8_t>(c >> 8));
    }
  }
  return w.overflow ? 0 : w.length;
}
