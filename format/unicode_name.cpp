// Packing of the Unicode name field. One high byte serves the whole name;
// each character is then a byte (high byte 0 or the common one), two
// bytes, or part of a run that repeats the narrow name's bytes.
#include "format/unicode_name.h"

#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace {

constexpr int kByte = 0;
constexpr int kByteWithHigh = 1;
constexpr int kTwoBytes = 2;
constexpr int kNarrowRun = 3;
// A run is stored as its length less 2 in seven bits, so 129 is the most. The eighth bit must stay
// clear, because the unpacker reads it as a sign that a correction byte follows.
constexpr size_t kLongestRun = 0x7F + 2;

// The high byte most characters need: that of the first character above
// 0xFF, or 0.
uint8_t CommonHighByte(const uint16_t* wide, size_t length) {
  // Takes the first such character, not the most frequent one. Characters with another high byte
  // above 0 cost two bytes each.
  for (size_t i = 0; i < length; i++)
    if (wide[i] > 0xFF) return static_cast<uint8_t>(wide[i] >> 8);
  return 0;
}

// How many characters from i on are the narrow name's bytes unchanged.
size_t NarrowRunAt(const char* narrow, size_t narrowLength, const uint16_t* wide, size_t wideLength,
                   size_t i) {
  // Both names are compared at the same index, because the unpacker copies a run from its own
  // output position. The cast keeps bytes from 0x80 up from turning negative where char is signed.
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

  // Counts bytes even when the buffer is full, so positions stay consistent, and records the
  // overflow for the caller.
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

// Example: narrow "ab?" and wide 'a', 'b', 0x0416 pack to 04 D0 00 16: the high byte, the flags
// for a run and a byte with high, the run length 2 less 2, and the low byte.
size_t PackUnicodeName(const char* narrow, size_t narrowLength, const uint16_t* wide,
                       size_t wideLength, uint8_t* out, size_t size) {
  PackedWriter w{out, size};
  const uint8_t high = CommonHighByte(wide, wideLength);
  w.Put(high);
  for (size_t i = 0; i < wideLength;) {
    size_t run = NarrowRunAt(narrow, narrowLength, wide, wideLength, i);
    // A single match is not worth a run and cannot be stored as one, since the stored length
    // starts at 2.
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
  // A successful result is at least 1, for the high byte, so 0 can only mean overflow. The buffer
  // may then be partly filled.
  return w.overflow ? 0 : w.length;
}

size_t UnpackUnicodeName(const char* narrow, size_t narrowLength, const uint8_t* packed,
                         size_t packedLength, uint16_t* out, size_t size) {
  if (packedLength == 0) return 0;
  size_t pos = 0;
  size_t n = 0;
  const unsigned high = packed[pos++];
  unsigned flags = 0;
  int fieldsLeft = 0;
  while (pos < packedLength && n < size) {
    if (fieldsLeft == 0) {
      flags = packed[pos++];
      fieldsLeft = 4;
      // The loop's check covered only the flags byte, so the data after it needs its own.
      if (pos >= packedLength) break;
    }
    const int mode = static_cast<int>(flags >> 6) & 3;
    flags = (flags << 2) & 0xFF;
    fieldsLeft--;
    if (mode == kByte) {
      out[n++] = packed[pos++];
    } else if (mode == kByteWithHigh) {
      out[n++] = static_cast<uint16_t>(packed[pos++] | high << 8);
    } else if (mode == kTwoBytes) {
      // The loop guarantees one remaining byte, and this mode reads two.
      if (pos + 2 > packedLength) break;
      out[n++] = static_cast<uint16_t>(packed[pos] | packed[pos + 1] << 8);
      pos += 2;
    } else {
      const unsigned length = packed[pos++];
      const bool corrected = (length & 0x80) != 0;
      if (corrected && pos >= packedLength) break;
      const unsigned correction = corrected ? packed[pos++] : 0;
      // Stops at the end of the narrow name, whatever length the field claims. With a correction,
      // the sum wraps within a byte: narrow 0x80 plus 0x90 gives 0x10, and with high byte 4 the
      // character is 0x0410.
      for (unsigned k = (length & 0x7F) + 2; k > 0 && n < size && n < narrowLength; k--) {
        const auto b = static_cast<unsigned char>(narrow[n]);
        out[n] = corrected ? static_cast<uint16_t>(((b + correction) & 0xFF) | high << 8) : b;
        n++;
      }
    }
  }
  return n;
}

bool UnicodeFlaggedNameToAnsi(const char* stored, size_t storedLength, char* out, size_t size) {
  if (size == 0) return false;
  // The first zero byte separates the narrow name from the packed field. Without one, the whole
  // stored name is tried as UTF-8.
  const void* zero = memchr(stored, 0, storedLength);
  if (zero == nullptr) {
    // The name's own UTF-8, when it is UTF-8, in the host's encoding.
    std::unique_ptr<wchar_t[]> wide(new wchar_t[storedLength + 1]);
    std::unique_ptr<char[]> copy(new char[storedLength + 1]);
    memcpy(copy.get(), stored, storedLength);
    copy[storedLength] = '\0';
    if (!Utf8ToWide(copy.get(), wide.get(), storedLength + 1)) return false;
    WideToAnsi(wide.get(), out, size);
    return true;
  }
  const size_t narrowLength = static_cast<size_t>(static_cast<const char*>(zero) - stored);
  // The 1 is the separating zero. If that is the last byte, the field is empty and unpacking
  // yields no characters.
  const size_t packedLength = storedLength - narrowLength - 1;
  std::unique_ptr<uint16_t[]> wide(new uint16_t[storedLength + 1]);
  size_t n = UnpackUnicodeName(stored, narrowLength, reinterpret_cast<const uint8_t*>(stored) + narrowLength + 1,
                               packedLength, wide.get(), storedLength);
  std::unique_ptr<wchar_t[]> text(new wchar_t[n + 1]);
  for (size_t i = 0; i < n; i++) text[i] = static_cast<wchar_t>(wide[i]);
  text[n] = 0;
  WideToAnsi(text.get(), out, size);
  // An empty result counts as failure, so the caller is not handed a blank name as a valid one.
  return out[0] != '\0';
}
