// Entries as a Unix host writes them: the mode as the attribute field.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

// Describes files for storing as entries, opens them for reading and reads link targets. Describe
// turns a stat result into an EntryStat for both QueryEntry, which works by name, and OpenEntry,
// which works on the open descriptor so that facts and data come from the same file. OpenEntry
// falls back on QueryEntry when it has no descriptor to examine.
EntryForm NativeEntryForm() { return EntryForm::unixUtf8; }

namespace {

void Describe(const struct stat& st, EntryStat* out) {
  *out = EntryStat{};
  // The low 16 bits hold file type and permissions: a regular file with mode 0644 gives 0x81A4.
  out->attributes = static_cast<uint32_t>(st.st_mode) & 0xFFFFu;
  out->writeTime = static_cast<int64_t>(st.st_mtim.tv_sec);
  out->writeNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  out->directory = S_ISDIR(st.st_mode);
  out->link = S_ISLNK(st.st_mode);
  out->size = out->directory ? 0 : static_cast<uint64_t>(st.st_size);
}

}  // namespace

int QueryEntry(const char* name, bool followLinks, EntryStat* out) {
  char path[PATH_MAX];
  struct stat st;
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return errno;
  Describe(st, out);
  return 0;
}

// Returns a descriptor for a regular file only. -1 with *error 0 means that entry is filled in but
// there is nothing to read from, as for a directory; facts is then left untouched.
intptr_t OpenEntry(const char* name, bool followLinks, EntryStat* entry, InputFileFacts* facts, int* error) {
  char path[PATH_MAX];
  *error = 0;
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  // Opened as OpenInputFile opens (never waiting on a FIFO or device); a
  // link that is not followed does not open, and is described by its name.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    Describe(st, entry);
    if (S_ISREG(st.st_mode)) {
      facts->size = static_cast<int64_t>(st.st_size);
      if (!UnixTimeToDos(static_cast<int64_t>(st.st_mtime), &facts->writeTime)) {
        facts->writeTime.date = kDosDateOutOfRange;
        facts->writeTime.time = 0;
      }
      return fd;
    }
    close(fd);
    return -1;
  }
  if (fd >= 0) close(fd);
  *error = QueryEntry(name, followLinks, entry);
  return -1;
}

int ReadLinkTarget(const char* name, char* out, size_t size, size_t* length) {
  char path[PATH_MAX];
  if (name == nullptr || size == 0 || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  ssize_t n = readlink(path, out, size);
  if (n < 0) return errno;
  // readlink adds no terminator and cuts silently, so a full buffer may hold only part of the
  // target and is refused.
  if (static_cast<size_t>(n) >= size) return ENAMETOOLONG;
  out[n] = '\0';
  *length = static_cast<size_t>(n);
  return 0;
}
