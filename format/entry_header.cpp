// The header writer: stored names and entry headers.
#include "format/entry_header.h"

#include <cstring>

#include "common/text.h"
#include "common/checksum.h"
#include "format/unicode_name.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

// Removes the prefixes that must never reach an archive: a network share,
// a root backslash, a drive, a leading parent reference. Returns a pointer
// into name or into shareBuffer (kPathSize bytes).
const char* SkipNamePrefixes(const char* name, char* shareBuffer) {
  if (name[0] == '\\' && name[1] == '\\') {
    StripSharePrefix(name, shareBuffer);
    return shareBuffer[0] == '\\' ? shareBuffer + 1 : shareBuffer;
  }
  if (name[0] == '\\') name++;
  if (name[0] != '\0' && name[1] == ':') name += name[2] == '\\' ? 3 : 2;
  // Only a whole ".." component: "..foo" is an ordinary name.
  if (name[0] == '.' && name[1] == '.' && (name[2] == '\\' || name[2] == '\0')) name += name[2] == '\\' ? 3 : 2;
  return name;
}

// Appends the components of a path to out, one backslash between them,
// leaving out empty, "." and ".." components so that a stored name can never
// point outside the directory it is extracted into.
bool AppendCleanComponents(const char* path, char* out, size_t size, size_t* length) {
  const char* p = path;
  while (*p != '\0') {
    const char* end = strchr(p, '\\');
    size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    bool skip = n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.');
    if (!skip) {
      size_t need = n + (*length > 0 ? 1 : 0);
      if (*length + need + 1 > size) return false;
      if (*length > 0) out[(*length)++] = '\\';
      memcpy(out + *length, p, n);
      *length += n;
      out[*length] = '\0';
    }
    p += n;
    if (*p == '\\') p++;
  }
  return true;
}

// A name beyond ASCII also gets the Unicode field after the narrow one and
// a zero: readers take the narrow name's bytes in code pages of their own
// (0x82 is not é everywhere), the field alike everywhere. Returns the new
// length; the narrow name alone when the field does not fit.
size_t AppendUnicodeField(const char* ansi, char* out, size_t narrowLength, size_t size, bool* added) {
  bool ascii = true;
  for (const char* p = ansi; *p != '\0'; p++)
    if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
  if (ascii) return narrowLength;
  uint16_t wide[kPathSize * 2];
  size_t wideLength = 0;
  if (!AnsiToUtf16(ansi, wide, sizeof wide / sizeof wide[0], &wideLength)) return narrowLength;
  uint8_t packed[kPathSize * 4];
  size_t packedLength = PackUnicodeName(out, narrowLength, wide, wideLength, packed, sizeof packed);
  if (packedLength == 0 || narrowLength + 1 + packedLength > size || narrowLength + 1 + packedLength > 0xFFFF) {
    return narrowLength;
  }
  out[narrowLength] = '\0';
  memcpy(out + narrowLength + 1, packed, packedLength);
  *added = true;
  return narrowLength + 1 + packedLength;
}

}  // namespace

namespace {

// Whether the bytes are well-formed UTF-8 with at least one character beyond ASCII.
bool IsUtf8BeyondAscii(const char* name, size_t n) {
  bool beyond = false;
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    const size_t length = text::DecodeUtf8(reinterpret_cast<const unsigned char*>(name + i), n - i, &cp);
    if (length == 0) return false;
    beyond = beyond || cp >= 0x80;
    i += length;
  }
  return beyond;
}

}  // namespace

size_t MakeStoredName(ArchiveContext& context, const char* name, EntryForm form, char* out, size_t size,
                      bool* unicodeField) {
  *unicodeField = false;
  if (size == 0) return 0;
  out[0] = '\0';
  if (strlen(name) >= kPathSize) return 0;
  char share[kPathSize];
  const char* rest = SkipNamePrefixes(name, share);

  char ansi[kPathSize * 2] = "";
  size_t length = 0;
  if (context.relativePath[0] != '\0' &&
      !AppendCleanComponents(context.relativePath, ansi, sizeof ansi, &length)) {
    return 0;
  }
  if (!AppendCleanComponents(rest, ansi, sizeof ansi, &length)) return 0;

  const char* stored = ansi;
  if (context.compression.storePaths == 0) {
    const char* slash = strrchr(ansi, '\\');
    if (slash != nullptr) stored = slash + 1;
    // "readme." keeps no empty extension.
    size_t n = strlen(stored);
    if (n > 0 && stored[n - 1] == '.') ansi[stored - ansi + n - 1] = '\0';
  }
  if (stored[0] == '\0') return 0;

  size_t n = strlen(stored);
  if (form == EntryForm::unixUtf8) {
    if (n + 1 > size) return 0;
    memcpy(out, stored, n + 1);
  } else {
    AnsiToOem(stored, out, size);
    n = strlen(out);
  }
  if (n == 0 || n > kMaxStoredName || n + 1 >= size) {
    out[0] = '\0';
    return 0;
  }
  if (form == EntryForm::windowsOem) {
    n = AppendUnicodeField(stored, out, n, size, unicodeField);
  } else {
    // The Unicode flag without a zero byte in the name marks it as UTF-8:
    // readers then take the bytes as they are instead of guessing a code page.
    // A name that is not UTF-8 goes without it, its bytes as the file system
    // holds them.
    *unicodeField = IsUtf8BeyondAscii(out, n);
  }
  return n;
}

size_t MakeStoredName(ArchiveContext& context, const char* name, char* out, size_t size) {
  bool unicodeField = false;
  size_t n = MakeStoredName(context, name, NativeEntryForm(), out, size, &unicodeField);
  return unicodeField ? strlen(out) : n;
}

uint8_t NativeHostOs() { return NativeEntryForm() == EntryForm::unixUtf8 ? kHostOsUnix : kHostOsWin32; }

void EncodeEntryHeader(const EntryHeader& header, const char* storedName, size_t nameLength,
                       int version, uint8_t out[kEntryFixedSize]) {
  out[2] = kEntryBlockType;
  PutLe16(out + 3, header.headFlags | kFlagLongBlock);
  PutLe16(out + 5, static_cast<uint32_t>(kEntryFixedSize + nameLength));
  PutLe32(out + 7, header.packSize);
  PutLe32(out + 11, header.unpSize);
  out[15] = header.hostOs;
  PutLe32(out + 16, header.fileCrc);
  PutLe32(out + 20, header.fileTime);
  out[24] = static_cast<uint8_t>(version);
  out[25] = header.method;
  PutLe16(out + 26, static_cast<uint32_t>(nameLength));
  PutLe32(out + 28, header.attributes);
  uint32_t crc = CrcUpdate(0xFFFFFFFFu, out + 2, kEntryFixedSize - 2);
  crc = CrcUpdate(crc, storedName, nameLength);
  PutLe16(out, ~crc & 0xFFFFu);
}

namespace {

// The header as bytes, at the archive's end (position < 0) or over the
// provisional header at position.
bool PutEntryHeader(ArchiveContext& context, const EntryHeader& header, const char* name, int version,
                    int32_t position) {
  char stored[kPathSize * 6];
  bool unicodeField = false;
  size_t length = MakeStoredName(context, name, NativeEntryForm(), stored, sizeof stored, &unicodeField);
  if (length == 0) {
    SetStatus(context, status::fileError);
    return false;
  }
  EntryHeader withName = header;
  if (unicodeField) withName.headFlags |= kFlagUnicodeName;
  // The fixed part and the name go out in one write.
  uint8_t bytes[kEntryFixedSize + sizeof stored];
  EncodeEntryHeader(withName, stored, length, version, bytes);
  std::memcpy(bytes + kEntryFixedSize, stored, length);
  const auto blockSize = static_cast<int32_t>(kEntryFixedSize + length);
  if (!(position < 0 ? ArchiveWrite(context, bytes, blockSize) : ArchivePatch(context, position, bytes, blockSize))) {
    SetStatus(context, status::shortWrite);
    return false;
  }
  return true;
}

}  // namespace

bool WriteEntryHeader(ArchiveContext& context, const EntryHeader& header, const char* name, int version) {
  return PutEntryHeader(context, header, name, version, -1);
}

bool RewriteEntryHeader(ArchiveContext& context, const EntryHeader& header, const char* name, int version,
                        int32_t position) {
  return position >= 0 && PutEntryHeader(context, header, name, version, position);
}
