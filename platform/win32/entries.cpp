// Entries as a Windows host writes them: OEM names and attribute bits.
#include "platform/win32/win32.h"

#include "platform/platform.h"
#include "platform/win32/wide_names.h"

EntryForm NativeEntryForm() { return EntryForm::windowsOem; }

int QueryEntry(const char* name, bool followLinks, EntryStat* out) {
  std::wstring path;
  if (int error = ToWidePath(name, &path); error != 0) return error;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return LastErrno();
  *out = EntryStat{};
  out->attributes = data.dwFileAttributes & (kAttrReadOnly | kAttrDirectory | kAttrArchive | FILE_ATTRIBUTE_HIDDEN |
                                             FILE_ATTRIBUTE_SYSTEM);
  const uint32_t written[2] = {data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime};
  out->writeTime = FileTimeToUnixTime(written);
  const uint64_t ticks = static_cast<uint64_t>(written[1]) << 32 | written[0];
  out->writeNanoseconds = static_cast<uint32_t>(ticks % kFileTimeTicksPerSecond) * 100;
  out->directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Windows entries carry no links: a reparse point is stored as what it leads to.
  (void)followLinks;
  out->link = false;
  out->size = out->directory ? 0 : static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return 0;
}

intptr_t OpenEntry(const char* name, bool followLinks, EntryStat* entry, InputFileFacts* facts, int* error) {
  *error = QueryEntry(name, followLinks, entry);
  if (*error != 0 || entry->directory) return -1;
  return OpenInputFile(name, facts);
}

int ReadLinkTarget(const char*, char* out, size_t size, size_t* length) {
  if (out != nullptr && size > 0) out[0] = '\0';
  *length = 0;
  return EINVAL;  // never a link: QueryEntry describes none
}
