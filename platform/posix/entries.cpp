// Entries as a Unix host writes them: the mode as the attribute field.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

EntryForm NativeEntryForm() { return EntryForm::unixUtf8; }

int QueryEntry(const char* name, bool followLinks, EntryStat* out) {
  char path[PATH_MAX];
  struct stat st;
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return errno;
  *out = EntryStat{};
  out->attributes = static_cast<uint32_t>(st.st_mode) & 0xFFFFu;
  out->writeTime = static_cast<int64_t>(st.st_mtime);
  out->directory = S_ISDIR(st.st_mode);
  out->link = S_ISLNK(st.st_mode);
  out->size = out->directory ? 0 : static_cast<uint64_t>(st.st_size);
  return 0;
}

int ReadLinkTarget(const char* name, char* out, size_t size, size_t* length) {
  char path[PATH_MAX];
  if (name == nullptr || size == 0 || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  ssize_t n = readlink(path, out, size);
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= size) return ENAMETOOLONG;
  out[n] = '\0';
  *length = static_cast<size_t>(n);
  return 0;
}
