// CreateDirectoryArc: the archive's blocks copied unchanged into a
// temporary archive, one new directory entry dated now at its end.
#include <cstring>

#include "format/entry_header.h"
#include "common/archive_format.h"
#include "format/header_reader.h"
#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "update/archive_copy.h"
#include "update/entry_names.h"
#include "update/operations.h"
#include "update/temp_files.h"

namespace {

constexpr int kVersion15 = 15;
constexpr uint32_t kUnixDirectoryMode = 040755;
constexpr int kVersion20 = 20;

bool HasReservedName(const char* name) {
  PathParts parts;
  SplitPath(name, &parts);
  char upper[sizeof parts.name];
  UpperCaseCopy(parts.name, upper);
  return strcmp(upper, "AUX") == 0 || strcmp(upper, "CON") == 0 || strcmp(upper, "PRN") == 0;
}

// Is a directory entry of this name (relative path in front) already there?
bool DirectoryExists(ArchiveContext& context, const ArcFileList& records, const char* name) {
  FileMaskList wanted{};
  if (AppendMask(context, name, &wanted) == 0) return false;
  bool found = false;
  char unused[kSourcePathSize];
  for (const ArcFileEntry* r = records.head; r != nullptr && !found; r = r->next) {
    found = r->blockType == kBlockEntry &&
            IsDirectoryBlock(static_cast<uint16_t>(r->headFlags), r->attributes, static_cast<uint8_t>(r->hostOs)) &&
            FindNewFileForEntry(context, r->entryName, &wanted, unused, unused);
  }
  FreeMaskList(&wanted);
  return found;
}

}  // namespace

bool IsValidDirectoryName(const char* name) {
  if (name[0] == '\0') return false;
  for (const char* p = name; *p != '\0'; p++)
    if (strchr("\"*/:<>?|", *p) != nullptr) return false;
  // The last component, without a trailing backslash.
  char last[kPathSize];
  size_t n = strlen(name);
  while (n > 0 && name[n - 1] == '\\') n--;
  if (n == 0) return false;
  memcpy(last, name, n);
  last[n] = '\0';
  return !HasReservedName(last);
}

bool WriteNewDirectoryEntry(ArchiveContext& context, const char* name, uint32_t attributes) {
  EntryHeader header{};
  header.headFlags = kFlagDirectory;
  // Written here, the entry takes this platform's form: a Unix entry carries
  // a directory's mode (drwxr-xr-x) where a Windows one has the attribute.
  const bool unixForm = NativeEntryForm() == EntryForm::unixUtf8;
  header.hostOs = unixForm ? kHostOsUnix : kHostOsWin32;
  DosDateTime now = CurrentDosTime();
  header.fileTime = static_cast<uint32_t>(now.date) << 16 | now.time;
  header.method = kMethodStored;
  header.attributes = unixForm ? kUnixDirectoryMode : attributes;
  // The entry takes the version of the archive's data (the host's format
  // when it has no entries yet).
  const bool rar15 = context.archiveVersion == kVersion15 ||
                     (context.archiveVersion == 0 && context.compression.archiveFormat == kRar15Format);
  return WriteEntryHeader(context, header, name, rar15 ? kVersion15 : kVersion20);
}

void CreateDirectoryInArchive(ArchiveContext& context, const char* name) {
  context.archiveStatus = status::ok;
  if (context.volumeArchive) {
    SetStatus(context, status::volumeNoAdd);
    return;
  }
  if (context.needsNewer) {
    SetStatus(context, status::needsNewerVersion);
    return;
  }
  char copy[kPathSize];
  if (name == nullptr || strlen(name) + 2 > sizeof copy) {
    SetStatus(context, status::badDirectoryName);
    return;
  }
  memcpy(copy, name, strlen(name) + 1);
  if (!IsValidDirectoryName(copy)) {
    SetStatus(context, status::badDirectoryName);
    return;
  }
  size_t n = strlen(copy);
  if (copy[n - 1] != '\\') {
    copy[n++] = '\\';
    copy[n] = '\0';
  }
  ArcFileList records{};
  ReadEntryRecords(context, &records, nullptr);
  context.compression.storePaths = 1;
  if (context.archiveStatus == 0 && DirectoryExists(context, records, copy))
    SetStatus(context, status::directoryExists);
  char temp[kTempArchiveNameSize] = "";
  if (context.archiveStatus != 0 || !CreateTempArchive(context, temp)) {
    FreeEntryRecords(&records);
    return;
  }
  if (OpenSourceAndCopyHead(context)) {
    for (const ArcFileEntry* r = records.head; r != nullptr && context.archiveStatus == 0; r = r->next)
      CopyBlockRecord(context, *r);
  }
  CloseSource(context);
  FreeEntryRecords(&records);
  if (n > 3) copy[n - 1] = '\0';
  if (context.archiveStatus == 0) WriteNewDirectoryEntry(context, copy, kAttrDirectory);
  if (context.archiveStatus != 0) {
    AbandonTempArchive(context, temp);
    return;
  }
  FinishTempArchive(context, temp);
}
