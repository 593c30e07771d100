// Entry headers as the writer puts them into an archive: the 32 fixed bytes
// of block type 0x74 followed by the stored name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

struct ArchiveContext;

constexpr uint8_t kEntryBlockType = 0x74;
constexpr int kEntryFixedSize = 32;

constexpr uint16_t kFlagLongBlock = 0x8000;   // a data size follows the fixed fields
constexpr uint16_t kFlagEncrypted = 0x0004;
constexpr uint16_t kFlagSolid = 0x0010;
constexpr uint16_t kFlagDirectory = 0x00E0;   // dictionary field 7 (format 5)

constexpr uint8_t kHostOsWin32 = 2;
constexpr uint8_t kHostOsUnix = 3;
constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodCompressed = 0x33;   // directories and empty files, which carry no level

// Compressed data names the compression type it was made with (1 fast ..
// 4 best as methods 0x32..0x35), so that a later change of the archive
// can compress at the same level. Readers take any method 0x31..0x35.
constexpr uint8_t MethodOfType(int32_t type) {
  return type <= 0 ? kMethodStored : static_cast<uint8_t>(0x31 + (type > 4 ? 4 : type));
}
// The type a method stands for; -1 for a method no writer of these formats uses.
constexpr int32_t TypeOfMethod(uint8_t method) {
  if (method == kMethodStored) return 0;
  if (method == 0x31) return 1;  // other writers' fastest level
  return method >= 0x32 && method <= 0x35 ? method - 0x31 : -1;
}

// The fields of an entry header that the caller fills; the header writer adds
// HEAD_TYPE, HEAD_SIZE, UNP_VER, NAME_SIZE and the checksum.
struct EntryHeader {
  uint16_t headFlags;
  uint32_t packSize;
  uint32_t unpSize;
  uint8_t hostOs;
  uint32_t fileCrc;
  uint32_t fileTime;   // DOS time in the low 16 bits, DOS date in the high
  uint8_t method;
  uint32_t attributes;
};

// Longest stored name the writer accepts (bytes of the narrow name).
constexpr size_t kMaxStoredName = 259;

// Turns a name into the form stored in the archive: share, drive and parent
// prefixes removed, the relative path put in front, directories dropped
// unless paths are stored. Unix entries keep the name's UTF-8 bytes;
// Windows entries get it in the OEM code page, followed by a zero and the
// Unicode name field when that code page cannot hold it exactly
// (*unicodeField is then true). Returns the length, or 0 when the result is
// empty or does not fit in size bytes.
size_t MakeStoredName(ArchiveContext& context, const char* name, EntryForm form, char* out, size_t size,
                      bool* unicodeField);
// The same in the platform's own entry form, narrow name only.
size_t MakeStoredName(ArchiveContext& context, const char* name, char* out, size_t size);

// Lays out the 32 fixed bytes with the checksum over header and name.
void EncodeEntryHeader(const EntryHeader& header, const char* storedName, size_t nameLength,
                       int version, uint8_t out[kEntryFixedSize]);

// The host OS byte of the entries this platform writes.
uint8_t NativeHostOs();

// Writes header and stored name at the end of the archive being written.
// The Unicode name flag is added when the name needs the field.
// False when a write came up short (status 101) or the name cannot be
// stored (status 5).
bool WriteEntryHeader(ArchiveContext& context, const EntryHeader& header, const char* name, int version);
// The same header with its final fields over the provisional one written
// at position (the same name and version, so the same length).
bool RewriteEntryHeader(ArchiveContext& context, const EntryHeader& header, const char* name, int version,
                        int32_t position);
