// Options, paths and the host's option records.
#include "interface/options.h"

#include <array>
#include <cstring>

#include "common/archive_format.h"
#include "common/dictionary_code.h"
#include "common/little_endian.h"
#include "interface/context.h"

namespace {

// The code itself is the index, so slot 0 only fills the place of a code that VolumeSizeFromCode
// never looks up.
constexpr std::array<int32_t, 14> kVolumeSizes = {
    0,        362496,   730112,    1213952,   1457664,   2097152,   5242880,
    10485760, 31457280, 100431872, 125959144, 250331136, 671088640, 723517440};

// Copies a string of at most sourceSize bytes (it may lack its terminator)
// into a field of fieldSize bytes.
void CopyBounded(char* field, size_t fieldSize, const char* source, size_t sourceSize) {
  // strnlen stops at sourceSize, so a source that fills its record field without a terminator is
  // not read past its end. One byte of the target stays reserved for the terminator, so fieldSize
  // must be at least 1.
  size_t n = strnlen(source, sourceSize);
  if (n > fieldSize - 1) n = fieldSize - 1;
  memmove(field, source, n);
  field[n] = '\0';
}

// An empty path counts as having no separator, which is why StoreOutputPath turns it into a lone
// backslash.
bool EndsInSeparator(const char* path) {
  size_t n = strlen(path);
  return n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/');
}

// Needs room for the backslash and the terminator; a path that already fills its field is left as
// it is. The field must be kPathSize bytes long.
void AppendBackslash(char* field) {
  size_t n = strlen(field);
  if (n + 1 < kPathSize) {
    field[n] = '\\';
    field[n + 1] = '\0';
  }
}

int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(le::Load32(p));
}

void WriteInt32(uint8_t* p, int32_t value) {
  le::Store32(p, static_cast<uint32_t>(value));
}

}  // namespace

// Code 4 gives 1457664, while 0, negative values and 100000 come back unchanged.
int32_t VolumeSizeFromCode(int32_t code) {
  return code >= 1 && code <= 13 ? kVolumeSizes[static_cast<size_t>(code)] : code;
}

void StoreOutputPath(ArchiveContext& context, const char* path) {
  CopyBounded(context.outputPath, kPathSize, path != nullptr ? path : "", kPathSize);
  if (!EndsInSeparator(context.outputPath)) AppendBackslash(context.outputPath);
}

// The host gives directories without their trailing backslash; entry names
// are appended to the input path, so every directory gets one. A drive root
// such as C:\ already has it; a bare drive (C:, its current directory) and
// the empty path stay as given.
void StoreInputPath(ArchiveContext& context, const char* path) {
  CopyBounded(context.inputPath, kPathSize, path != nullptr ? path : "", kPathSize);
  const char* p = context.inputPath;
  // "C:" joined with a name means the drive's current directory, while "C:\" would mean its root,
  // so a backslash here would point to another place.
  bool bareDrive = strlen(p) == 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (p[0] != '\0' && !bareDrive && !EndsInSeparator(p)) AppendBackslash(context.inputPath);
}

void StoreRelativePath(ArchiveContext& context, const char* path) {
  CopyBounded(context.relativePath, kPathSize, path != nullptr ? path : "", kPathSize);
}

void TurnOptionsOn(ArchiveContext& context, int32_t bits) {
  // Bits are only added, never cleared, and those above 16 are dropped: 0x10010 sets just 0x10.
  context.options = static_cast<uint16_t>(context.options | (bits & 0xFFFF));
}

// The whole buffer is copied, so readPassword must be at least as large as writePassword. With no
// read password, both the write password and the flag keep their values.
void WriteWithReadPassword(ArchiveContext& context) {
  if (context.readPassword[0] == '\0') return;
  memcpy(context.writePassword, context.readPassword, sizeof context.writePassword);
  context.encryptionFlag = 1;
}

// A null or empty password only turns encryption off; the old bytes stay in writePassword, and
// encryptionFlag decides whether they count.
void StorePassword(ArchiveContext& context, const char* password) {
  if (password == nullptr || password[0] == '\0') {
    context.encryptionFlag = 0;
    return;
  }
  CopyBounded(context.writePassword, kPasswordSize, password, kPasswordSize);
  context.encryptionFlag = 1;
}

// Starts from fresh defaults and lets a field of the record replace one only when its value is in
// range, so nothing in the compression settings carries over from an earlier call. A null record
// leaves just the defaults. Password, encryption flag and paths lie outside those settings and
// keep their values unless the record supplies new ones.
void ApplyCompExtraFeatures(ArchiveContext& context, const CompExtraFeatures* features) {
  CompressionSettings& s = context.compression;
  s = CompressionSettings{};
  context.followLinks = 0;
  s.archiveFormat = kRar20Format;
  s.dictionarySize = 1024;
  s.compressionType = 1;
  if (features == nullptr) return;
  const CompExtraFeatures& f = *features;
  // The format has to be settled first, because the limits for dictionary and level below depend
  // on it.
  if (f.format == kRar15Format || f.format == kRar20Format || f.format == kRar5Format) s.archiveFormat = f.format;
  // RAR 5 archives reach further: windows to 1 GB (32 MB unless chosen),
  // and a fifth level.
  const bool rar5 = s.archiveFormat == kRar5Format;
  if (rar5) s.dictionarySize = kRar5DefaultDictionaryKb;
  // A code beyond the format's last one yields 0, so the default stands and dictionaryGiven stays
  // 0. Code 12 is 16384 KB for RAR 5, but leaves 1024 KB for the older formats.
  if (int32_t kb = dictionary_code::KbOfCode(f.dictionaryCode, rar5 ? dictionary_code::kLastRar5 : dictionary_code::kLast);
      kb != 0) {
    s.dictionarySize = kb;
    s.dictionaryGiven = 1;
  }
  if (f.multimedia == 0 || f.multimedia == 1) s.multimedia = f.multimedia;
  // typeGiven tells a level the host chose from the default 1, even when the host chose 1 or 0.
  if (f.type >= 0 && f.type <= (rar5 ? 5 : 4)) {
    s.compressionType = f.type;
    s.typeGiven = 1;
  }
  if (f.solid == 0 || f.solid == 1) s.solid = f.solid;
  s.fullRebuild = f.rebuild == kFullSolidRebuild ? 1 : 0;
  s.volumeSize = f.volumeSize > 0 ? f.volumeSize : 0;
  s.storePaths = f.storePaths;
  context.followLinks = f.followLinks == 1 ? 1 : 0;
  if (f.encrypt > 0 && f.password[0] != '\0') {
    CopyBounded(context.writePassword, kPasswordSize, f.password, sizeof f.password);
    context.cipherVersion = 1;
    context.encryptionFlag = 1;
  }
  if (f.relativePath[0] != '\0') CopyBounded(context.relativePath, kPathSize, f.relativePath, sizeof f.relativePath);
  if (f.inputPath[0] != '\0') {
    // StoreInputPath reads up to kPathSize bytes, while the record's field may end sooner and lack
    // a terminator; the terminated local copy bridges the two.
    char path[kPathSize];
    CopyBounded(path, sizeof path, f.inputPath, sizeof f.inputPath);
    StoreInputPath(context, path);
  }
  s.selfExtracting = f.selfExtracting;
  memcpy(s.sfxSettings, f.sfxSettings, sizeof s.sfxSettings);
  // The host may put a volume code in this block. It is turned into bytes in the context's copy,
  // so the host's record keeps its code.
  uint8_t* volume = s.sfxSettings + kSfxVolumeSizeOffset;
  WriteInt32(volume, VolumeSizeFromCode(ReadInt32(volume)));
}

// A null record changes nothing here, unlike in ApplyCompExtraFeatures. Otherwise the record is
// copied whole, and the paths are then taken from that copy; an empty path keeps the one set
// earlier.
void ApplyDecompExtraFeatures(ArchiveContext& context, const DecompExtraFeatures* features) {
  if (features == nullptr) return;
  memcpy(&context.decompression, features, sizeof context.decompression);
  const DecompExtraFeatures& f = context.decompression;
  if (f.outputPath[0] != '\0') {
    char path[kPathSize];
    CopyBounded(path, sizeof path, f.outputPath, sizeof f.outputPath);
    StoreOutputPath(context, path);
  }
  if (f.relativePath[0] != '\0') CopyBounded(context.relativePath, kPathSize, f.relativePath, sizeof f.relativePath);
}
