// POSIX implementation of os_file.h.
#include "unrar/os_file.h"

#include "common/civil_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace unrar {

bool OsOpenRead(OsFile& file, const std::string& name) {
  // Without waiting: a FIFO under an archive's name must not block the open.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.handle = fd;
  OsStartReadAhead(file);
  return true;
}

bool OsCreate(OsFile& file, const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  file.handle = fd;
  return true;
}

ptrdiff_t OsReadRaw(OsFile& file, void* buffer, size_t size) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < size) {
    const ssize_t got = ::read(static_cast<int>(file.handle), p + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ptrdiff_t>(done);
}

// write may take only part of the data, so the rest is offered again; a signal that interrupts the
// call is no failure.
bool OsWrite(OsFile& file, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t put = ::write(static_cast<int>(file.handle), p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool OsSeekRaw(OsFile& file, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(static_cast<int>(file.handle), static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool OsSize(OsFile& file, uint64_t& size) {
  struct stat st;
  if (::fstat(static_cast<int>(file.handle), &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t OsTellRaw(OsFile& file) {
  return static_cast<int64_t>(::lseek(static_cast<int>(file.handle), 0, SEEK_CUR));
}

bool OsClose(OsFile& file) {
  OsStopReadAhead(file);
  if (file.handle == -1) return true;
  const int rc = ::close(static_cast<int>(file.handle));
  file.handle = -1;
  return rc == 0;
}

bool OsIsFile(const std::string& name) {
  struct stat st;
  // stat follows links, so a link to a regular file counts as a file.
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsDirectory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OsIsFileBelow(const std::string& base, const std::string& relative) {
  std::string path = base;
  size_t at = 0;
  while (at <= relative.size()) {
    const size_t end = std::min(relative.find('/', at), relative.size());
    if (end == at) return false;
    if (!path.empty() && path.back() != '/') path += '/';
    path.append(relative, at, end - at);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    const bool last = end == relative.size();
    if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return false;
    at = end + 1;
  }
  return true;
}

bool OsMakeDirectories(const std::string& name) {
  if (name.empty() || OsIsDirectory(name)) return true;
  std::string partial;
  partial.reserve(name.size());
  for (size_t i = 0; i <= name.size(); i++) {
    // At each slash and at the end, partial holds the path so far: "a/b/c" tries a, a/b and a/b/c.
    // The leading slash of an absolute path finds it empty and makes nothing.
    if (i == name.size() || name[i] == '/') {
      if (!partial.empty() && !OsIsDirectory(partial)) {
        // EEXIST is let through because someone else may have made the directory since the check;
        // the closing test settles whether it really is one.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
      }
    }
    if (i < name.size()) partial += name[i];
  }
  return OsIsDirectory(name);
}

bool OsRemoveFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

namespace {

// The zone's offset from UTC at a moment. localtime_r() reads the zone once
// (tzset() below); mktime() would look at it again for every entry.
bool OffsetAt(int64_t seconds, int64_t& offset) {
  static const bool zoneRead = (::tzset(), true);
  (void)zoneRead;
  const time_t when = static_cast<time_t>(seconds);
  struct tm t {};
  if (static_cast<int64_t>(when) != seconds || ::localtime_r(&when, &t) == nullptr) return false;
  offset = t.tm_gmtoff;
  return true;
}

}  // namespace

bool OsDosTimeToUnix(uint32_t dosTime, int64_t& seconds) {
  const unsigned day = (dosTime >> 16) & 0x1F;
  const unsigned month = (dosTime >> 21) & 0x0F;
  if (day == 0 || month < 1 || month > 12) return false;
  const int64_t asUtc = civil::SecondsAsUtc(((dosTime >> 25) & 0x7F) + 1980, month, day, (dosTime >> 11) & 0x1F,
                                            (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2);
  // The offset at the local time read as UTC, then at the moment that gives.
  // A time the clocks skipped takes the earlier offset, as mktime() does.
  int64_t first = 0, second = 0;
  if (!OffsetAt(asUtc, first) || !OffsetAt(asUtc - first, second)) return false;
  int64_t check = second;  // the same offset twice: no change in between
  if (first != second && !OffsetAt(asUtc - second, check)) return false;
  seconds = asUtc - (check < second ? check : second);
  return true;
}

bool OsUnixToDosTime(int64_t seconds, uint32_t& dosTime) {
  const time_t when = static_cast<time_t>(seconds);
  // A time_t narrower than 64 bits would cut the value; the comparison catches that.
  if (static_cast<int64_t>(when) != seconds) return false;
  struct tm t {};
  if (::localtime_r(&when, &t) == nullptr || t.tm_year < 80 || t.tm_year > 80 + 127) return false;
  // Halving drops an odd second, so 12:00:31 comes back as 12:00:30. The year check above keeps
  // tm_year - 80 within its seven bits.
  dosTime = static_cast<uint32_t>(t.tm_sec / 2) | static_cast<uint32_t>(t.tm_min) << 5 |
            static_cast<uint32_t>(t.tm_hour) << 11 | static_cast<uint32_t>(t.tm_mday) << 16 |
            static_cast<uint32_t>(t.tm_mon + 1) << 21 | static_cast<uint32_t>(t.tm_year - 80) << 25;
  return true;
}

void OsSetFileTime(const std::string& name, uint32_t dosTime) {
  int64_t when = 0;
  if (!OsDosTimeToUnix(dosTime, when)) return;
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
  times[0].tv_usec = times[1].tv_usec = 0;
  ::utimes(name.c_str(), times);
}

void OsSetAttributes(const std::string& name, uint32_t attributes, bool unixMode) {
  if (unixMode) {
    ::chmod(name.c_str(), static_cast<mode_t>((attributes & 0777) | 0400));  // stays readable
  } else if (attributes & 0x01) {
    // Of the Windows attributes only the read-only bit has an effect here: it takes away the write
    // permissions and keeps the rest of the mode.
    struct stat st;
    if (::stat(name.c_str(), &st) == 0)
      ::chmod(name.c_str(), st.st_mode & static_cast<mode_t>(~0222) & 07777);
  }
}

// A backslash that belongs to a POSIX name travels in archives as U+F05C,
// which turns back into the backslash here.
std::string OsSystemPath(const std::string& name) {
  static const char kBackslashInName[] = "\xEF\x81\x9C";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] == '\\') {
      out += '/';
    } else if (name.compare(i, 3, kBackslashInName) == 0) {
      out += '\\';
      // The mark is three bytes long; the loop's own step passes the third.
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

char OsSeparator() { return '/'; }

std::string OsNarrowToUtf8(const std::string& name) { return name; }
std::string OsUtf8ToNarrow(const std::string& name) { return name; }

}  // namespace unrar

// ---- Placing extracted objects

namespace unrar {
namespace {

// Keeps the temporary name within the usual 255-byte limit even when the final name fills it: a
// dot, 200 bytes and a suffix of at most 18 make 219.
constexpr size_t kTemporaryStem = 200;  // bytes of the final name kept in a temporary one
constexpr int kTemporaryTries = 100;

// ---- The temporary file being written, for a terminating signal: it is
// deleted before the program ends the way the signal ends it. Handlers go
// in only where the signal would end the program as it stands; past a file
// size limit a write fails (EFBIG) instead of ending it.

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kCleanedSignals / sizeof kCleanedSignals[0];

// There is room for one pending file. The flag tells the signal handler whether the directory and
// name below are valid, so it is raised after they are filled in and lowered before anything is
// undone.
volatile sig_atomic_t pendingActive = 0;
int pendingDirectory = -1;
char pendingName[NAME_MAX + 1];
struct sigaction previousActions[kSignalCount];
bool installed[kSignalCount];
struct sigaction previousSizeLimit;
bool sizeLimitIgnored = false;

// Runs inside a signal handler, so it keeps to calls that are allowed there and to a name stored
// in a plain array.
void DeletePendingOnSignal(int signal) {
  if (pendingActive) ::unlinkat(pendingDirectory, pendingName, 0);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // The signal is blocked while its handler runs. Unblocking it lets raise end the program at once
  // by the default action, so the parent process sees the signal as the cause.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
}

// The handlers go in with the first temporary file and stay until
// OsRestoreSignals(), so that a run of many small files does not pay a dozen
// system calls for each; between files they find nothing pending and end
// the program as the default would.
bool handlersInstalled = false;

void InstallHandlers() {
  for (int i = 0; i < kSignalCount; i++) {
    installed[i] = false;
    struct sigaction current {};
    if (::sigaction(kCleanedSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction cleanup {};
    cleanup.sa_handler = DeletePendingOnSignal;
    sigfillset(&cleanup.sa_mask);
    installed[i] = ::sigaction(kCleanedSignals[i], &cleanup, &previousActions[i]) == 0;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sizeLimitIgnored = ::sigaction(SIGXFSZ, &ignore, &previousSizeLimit) == 0;
  handlersInstalled = true;
}

void RememberPending(int directory, const std::string& name) {
  if (name.size() > NAME_MAX) return;
  if (!handlersInstalled) InstallHandlers();
  pendingActive = 0;
  std::memcpy(pendingName, name.c_str(), name.size() + 1);
  pendingDirectory = directory;
  pendingActive = 1;
}

void ForgetPending() { pendingActive = 0; }

mode_t CurrentUmask() {
  static const mode_t mask = [] {
    // The mask can only be read by setting it, so it is changed for a moment and put back. The
    // result is kept, so this happens once, and later changes of the mask are not seen.
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return mask;
}

std::vector<std::string> ComponentsOf(const std::string& relative) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : relative) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

int OpenRoot(const std::string& root) {
  const std::string name = root.empty() ? "." : root;
  if (!OsMakeDirectories(name)) return -1;
  // Opened without O_NOFOLLOW on purpose: the root is the caller's own choice and may be a link.
  // The components below it go through StepInto instead.
  return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Why a component could not be opened as a directory: a link (or a link
// made meanwhile) is refused; anything else is the system's failure.
OsPlace Classify(int dir, const std::string& name) {
  // Saved first, since the fstatat below may overwrite it and the caller is promised the original
  // error.
  const int error = errno;
  struct stat st;
  // With O_DIRECTORY a link can be reported as ENOTDIR rather than ELOOP, so the entry itself is
  // looked at as well.
  if (error == ELOOP || (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
    return OsPlace::kThroughLink;
  errno = error;
  return OsPlace::kFailed;
}

// Opens (making it when missing) one directory below dir, never through a link.
int StepInto(int dir, const std::string& name, mode_t mode, bool make, OsPlace& why) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && make) {
    // EEXIST means that something took the name after the first open. It is opened under the same
    // flags, so a link put there is still refused.
    if (::mkdirat(dir, name.c_str(), mode) == 0 || errno == EEXIST) fd = ::openat(dir, name.c_str(), kFlags);
  }
  if (fd < 0) why = Classify(dir, name);
  return fd;
}

// The open directory that holds the destination's last component, which
// goes to leaf; -1 with why set. CACHED tells that it belongs to the
// destination's cache (ReleaseParent then leaves it open).
int OpenParent(const OsDestination& d, bool make, std::string& leaf, OsPlace& why, bool& cached) {
  const std::vector<std::string> parts = ComponentsOf(d.relative);
  why = OsPlace::kFailed;
  cached = false;
  if (parts.empty()) {
    errno = EINVAL;
    return -1;
  }
  leaf = parts.back();
  std::string parent;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    if (i != 0) parent += '/';
    parent += parts[i];
  }
#if defined(UNRAR_PLAIN_FILES)
  OsDirectoryCache* const cache = nullptr;
#else
  OsDirectoryCache* const cache = d.cache;
#endif
  if (cache && cache->handle >= 0 && cache->root == d.root && cache->parent == parent) {
    cached = true;
    return static_cast<int>(cache->handle);
  }
  int dir = OpenRoot(d.root);
  for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); i++) {
    const int next = StepInto(dir, parts[i], 0777, make, why);
    ::close(dir);
    dir = next;
  }
  if (dir >= 0 && cache) {
    OsForgetDirectory(*cache);
    cache->handle = dir;
    cache->root = d.root;
    cache->parent = parent;
    cached = true;
  }
  return dir;
}

void ReleaseParent(int dir, bool cached) {
  if (!cached) ::close(dir);
}

bool IsDirectoryAt(int dir, const std::string& name) {
  struct stat st;
  // Looks at the entry itself: a link to a directory does not count as one and may be replaced.
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// A fresh name beside name that nothing has yet.
std::string TemporaryName(const std::string& name, unsigned attempt) {
  static unsigned counter = 0;
  // Only a hint against clashes (the file is made exclusively), so a
  // forked child may keep its parent's.
  static const unsigned pid = static_cast<unsigned>(::getpid());
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%x%04x.part", pid, (counter++ + attempt) & 0xFFFF);
  std::string temporary(1, '.');
  temporary.append(name, 0, kTemporaryStem);
  temporary.append(suffix);
  return temporary;
}

#if defined(O_TMPFILE) && !defined(UNRAR_PLAIN_FILES)
// An unnamed file is named through its entry in /proc; without /proc the
// files get temporary names instead.
bool CanNameUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}
#endif

#if !defined(UNRAR_PLAIN_FILES)
// Names the unnamed file OUT and closes it. A new name is linked to it at
// once; a name that exists (never a directory) is replaced by a link under
// a temporary name renamed over it once the close has succeeded, so that a
// failure leaves the old file. False with nothing under the name but what
// was there.
bool NameAndClose(OsOutputFile& out, int dir) {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(out.file.handle));
  const char* name = out.name.c_str();
  if (::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0) {
    if (OsClose(out.file)) return true;
    ::unlinkat(dir, name, 0);
    return false;
  }
  if (errno != EEXIST) return false;
  for (int attempt = 0; attempt < kTemporaryTries; attempt++) {
    const std::string temporary = TemporaryName(out.name, static_cast<unsigned>(attempt));
    if (::linkat(AT_FDCWD, self, dir, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    RememberPending(dir, temporary);
    const bool renamed = OsClose(out.file) && ::renameat(dir, temporary.c_str(), dir, name) == 0;
    if (!renamed) ::unlinkat(dir, temporary.c_str(), 0);
    ForgetPending();
    return renamed;
  }
  return false;
}
#else
bool NameAndClose(OsOutputFile&, int) { return false; }
#endif

mode_t FinalMode(const OsFinish& f) {
  if (f.exactMode) return static_cast<mode_t>(f.mode & 0777);
  // With a umask of 022 this gives 0644, or 0444 for a read-only entry.
  mode_t mode = 0666 & ~CurrentUmask();
  if (f.readOnly) mode &= static_cast<mode_t>(~0222);
  return mode;
}

void FillTimes(const OsFinish& f, struct timespec times[2]) {
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(f.time);
  times[0].tv_nsec = times[1].tv_nsec = 0;
}

}  // namespace

void OsForgetDirectory(OsDirectoryCache& cache) {
  if (cache.handle >= 0) ::close(static_cast<int>(cache.handle));
  cache.handle = -1;
}

void OsRestoreSignals() {
  if (!handlersInstalled) return;
  pendingActive = 0;
  for (int i = 0; i < kSignalCount; i++) {
    // A handler someone set meanwhile stays.
    struct sigaction current {};
    if (installed[i] && ::sigaction(kCleanedSignals[i], nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == DeletePendingOnSignal)
      ::sigaction(kCleanedSignals[i], &previousActions[i], nullptr);
    installed[i] = false;
  }
  if (sizeLimitIgnored) ::sigaction(SIGXFSZ, &previousSizeLimit, nullptr);
  sizeLimitIgnored = false;
  handlersInstalled = false;
}

OsPlace OsMakeDirectoryAt(const OsDestination& d, uint32_t mode) {
  std::string leaf;
  OsPlace why = OsPlace::kFailed;
  bool cached = false;
  const int parent = OpenParent(d, true, leaf, why, cached);
  if (parent < 0) return why;
  const int fd = StepInto(parent, leaf, static_cast<mode_t>(mode & 0777), true, why);
  ReleaseParent(parent, cached);
  if (fd < 0) return why;
  ::close(fd);
  return OsPlace::kDone;
}

OsPlace OsCreateFileAt(const OsDestination& d, OsOutputFile& out) {
  std::string leaf;
  OsPlace why = OsPlace::kFailed;
  bool cached = false;
  const int parent = OpenParent(d, true, leaf, why, cached);
  if (parent < 0) return why;
  out.directoryCached = cached;
  if (IsDirectoryAt(parent, leaf)) {
    ReleaseParent(parent, cached);
    errno = EISDIR;
    return OsPlace::kFailed;
  }
#if defined(O_TMPFILE) && !defined(UNRAR_PLAIN_FILES)
  // A file without a name leaves nothing behind however the program ends,
  // and costs the directory one entry instead of a temporary one and a
  // rename.
  if (CanNameUnnamed()) {
    const int fd = ::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      out.name = leaf;
      out.temporary.clear();
      out.unnamed = true;
      out.file.handle = fd;
      out.directory = parent;
      // Writes past a size limit fail instead of ending the program.
      if (!handlersInstalled) InstallHandlers();
      return OsPlace::kDone;
    }
  }
#endif
  for (int attempt = 0; attempt < kTemporaryTries; attempt++) {
    // The names are copied before the file exists: a copy that fails
    // leaves nothing to clean up.
    out.name = leaf;
    out.temporary = TemporaryName(leaf, static_cast<unsigned>(attempt));
    const int fd = ::openat(parent, out.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      out.file.handle = fd;
      out.directory = parent;
      RememberPending(parent, out.temporary);
      return OsPlace::kDone;
    }
    if (errno != EEXIST) break;
  }
  out.temporary.clear();
  ReleaseParent(parent, cached);
  return OsPlace::kFailed;
}

void OsAbandonFile(OsOutputFile& out) {
  out.unnamed = false;
  OsClose(out.file);
  if (out.directory >= 0) {
    if (!out.temporary.empty()) ::unlinkat(static_cast<int>(out.directory), out.temporary.c_str(), 0);
    ForgetPending();
    ReleaseParent(static_cast<int>(out.directory), out.directoryCached);
  }
  out.directory = -1;
  out.directoryCached = false;
  out.temporary.clear();
}

bool OsCommitFile(OsOutputFile& out, const OsFinish& finish) {
  const int fd = static_cast<int>(out.file.handle);
  bool ok = ::fchmod(fd, FinalMode(finish)) == 0;
  if (ok && finish.setTime) {
    struct timespec times[2];
    FillTimes(finish, times);
    ::futimens(fd, times);
  }
  const int dir = static_cast<int>(out.directory);
  if (out.unnamed) {
    ok = ok && NameAndClose(out, dir);
  } else {
    ok = OsClose(out.file) && ok;
    ok = ok && ::renameat(dir, out.temporary.c_str(), dir, out.name.c_str()) == 0;
  }
  if (ok) {
    ForgetPending();
    out.temporary.clear();
  }
  OsAbandonFile(out);
  return ok;
}

OsPlace OsMakeLinkAt(const OsDestination& d, const std::string& target, const OsFinish& finish) {
  std::string leaf;
  OsPlace why = OsPlace::kFailed;
  bool cached = false;
  const int parent = OpenParent(d, true, leaf, why, cached);
  if (parent < 0) return why;
  OsPlace result = OsPlace::kFailed;
  if (!IsDirectoryAt(parent, leaf)) {
    for (int attempt = 0; attempt < kTemporaryTries; attempt++) {
      const std::string temporary = TemporaryName(leaf, static_cast<unsigned>(attempt));
      if (::symlinkat(target.c_str(), parent, temporary.c_str()) != 0) {
        if (errno == EEXIST) continue;
        break;
      }
      if (finish.setTime) {
        struct timespec times[2];
        FillTimes(finish, times);
        ::utimensat(parent, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
      if (::renameat(parent, temporary.c_str(), parent, leaf.c_str()) == 0) {
        result = OsPlace::kDone;
      } else {
        ::unlinkat(parent, temporary.c_str(), 0);
      }
      break;
    }
  }
  ReleaseParent(parent, cached);
  return result;
}

void OsFinishDirectoryAt(const OsDestination& d, const OsFinish& finish) {
  std::string leaf;
  OsPlace why = OsPlace::kFailed;
  bool cached = false;
  const int parent = OpenParent(d, false, leaf, why, cached);
  if (parent < 0) return;
  const int fd = StepInto(parent, leaf, 0, false, why);
  ReleaseParent(parent, cached);
  if (fd < 0) return;
  if (finish.exactMode) ::fchmod(fd, FinalMode(finish));
  if (finish.setTime) {
    struct timespec times[2];
    FillTimes(finish, times);
    ::futimens(fd, times);
  }
  ::close(fd);
}

}  // namespace unrar
