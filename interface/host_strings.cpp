/*
 * Converts strings between the host's code page and UTF-8 and fits them into fixed fields. A path
 * from the host passes through a HostString first and is then cut to its field by CopyUtf8Path.
 */
#include "interface/host_strings.h"

#include "platform/platform.h"

void ReadHostString(const char* source, HostString* out) {
  out->present = source != nullptr;
  out->text[0] = '\0';
  if (source != nullptr) HostAnsiToUtf8(source, out->text, sizeof out->text);
}

void WriteHostString(const char* source, char* field, size_t size) {
  // A name that the host's code page cannot hold shows with '_' in its place.
  char converted[kHostStringSize];
  Utf8ToHostAnsi(source, converted, sizeof converted);
  const char* s = converted;
  size_t n = 0;
  while (s[n] != '\0' && n + 1 < size) n++;
  for (size_t i = 0; i < n; i++) field[i] = s[i];
  if (size > 0) field[n] = '\0';
}

void CopyUtf8Path(const char* source, char* field, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  while (source[n] != '\0') n++;
  if (n >= size) {
    // A cut inside a character moves back to its first byte: 61 C3 A9 into 3 bytes keeps only 61.
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80) n--;
  }
  for (size_t i = 0; i < n; i++) field[i] = source[i];
  field[n] = '\0';
}

void ReadHostPath(const char* source, char* field, size_t size) {
  HostString path;
  ReadHostString(source, &path);
  CopyUtf8Path(path.text, field, size);
}
