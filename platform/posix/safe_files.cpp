// Exclusive creation, temporary files beside their final place, and moving
// them there. A temporary file is remembered while it exists so that a
// terminating signal can delete it before the program ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/portable/temp_slot.h"

namespace {

// ---- The temporary files that exist now, for the signal handler.

using temp_slot::kMaxTempFiles;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kCleanedSignals / sizeof kCleanedSignals[0];

struct TempSlot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];  // system form
};
TempSlot slots[kMaxTempFiles];
int slotsInUse = 0;

struct SavedAction {
  bool installed;
  struct sigaction previous;
};
SavedAction savedSignals[kSignalCount];
bool sizeLimitIgnored = false;
struct sigaction previousSizeLimit;

void DeleteTempFilesOnSignal(int signal) {
  for (TempSlot& slot : slots) {
    if (slot.used) unlink(slot.path);
  }
  // End the way the signal would have ended the program.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
}

// Handlers go in only where a signal would end the program as it stands: a
// host that catches a signal itself (Ctrl-C to cancel) keeps it.
void InstallHandlers() {
  for (int i = 0; i < kSignalCount; i++) {
    struct sigaction current {};
    savedSignals[i].installed = false;
    if (sigaction(kCleanedSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction cleanup {};
    cleanup.sa_handler = DeleteTempFilesOnSignal;
    sigfillset(&cleanup.sa_mask);
    if (sigaction(kCleanedSignals[i], &cleanup, &savedSignals[i].previous) == 0) savedSignals[i].installed = true;
  }
  // Past a size limit a write fails with EFBIG, which the writer handles.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sizeLimitIgnored = sigaction(SIGXFSZ, &ignore, &previousSizeLimit) == 0;
}

// Puts back what was there, unless the host has set a handler of its own
// meanwhile.
void RestoreHandlers() {
  for (int i = 0; i < kSignalCount; i++) {
    struct sigaction current {};
    if (savedSignals[i].installed && sigaction(kCleanedSignals[i], nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == DeleteTempFilesOnSignal)
      sigaction(kCleanedSignals[i], &savedSignals[i].previous, nullptr);
    savedSignals[i].installed = false;
  }
  if (sizeLimitIgnored) sigaction(SIGXFSZ, &previousSizeLimit, nullptr);
  sizeLimitIgnored = false;
}

// Signals wait while the list of temporary files changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

TempSlot* FindSlot(const char* path) {
  for (TempSlot& slot : slots) {
    if (slot.used && strcmp(slot.path, path) == 0) return &slot;
  }
  return nullptr;
}

void Forget(const char* path) {
  TempSlot* slot = FindSlot(path);
  if (slot == nullptr) return;
  slot->used = 0;
  if (--slotsInUse == 0) RestoreHandlers();
}

// ---- Names

void RandomSuffix(char out[temp_slot::kSuffixLength + 1], unsigned attempt) {
  static unsigned counter = 0;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                        (static_cast<uint64_t>(getpid()) << 16) ^
                        (static_cast<uint64_t>(++counter) * 0x9E3779B97F4A7C15ull) ^ attempt;
  temp_slot::MakeSuffix(seed, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", out);
}

void SyncDirectoryOf(const char* path) {
  char directory[PATH_MAX];
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(directory, ".");
  } else if (slash == path) {
    strcpy(directory, "/");
  } else {
    size_t n = static_cast<size_t>(slash - path);
    memcpy(directory, path, n);
    directory[n] = '\0';
  }
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the move itself has happened; this only hurries it to the disk
  fsync(fd);
  close(fd);
}

int ToDescriptor(intptr_t handle) { return handle < 0 || handle > INT_MAX ? -1 : static_cast<int>(handle); }

}  // namespace

int IsSymbolicLink(const char* name) {
  char path[PATH_MAX];
  struct stat st;
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return 0;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
}

int SyncFile(intptr_t handle) {
  int fd = ToDescriptor(handle);
  if (fd < 0) return EBADF;
  return fsync(fd) == 0 ? 0 : errno;
}

intptr_t CreateTempFileBeside(const char* beside, char* tempName, size_t size, int* error) {
  char path[PATH_MAX];
  if (beside == nullptr || !ToSystemPath(beside, path, sizeof path)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  const temp_slot::Beside split = temp_slot::SplitBeside(path, '/');

  // Never readable by more than the file it will replace: the replaced
  // file's permission bits (the owner's write kept), or the default for a
  // new file, from the first byte on.
  mode_t mode = 0666;
  struct stat replaced {};
  if (stat(path, &replaced) == 0 && S_ISREG(replaced.st_mode)) mode = (replaced.st_mode & 0666) | 0200;

  SignalsHeld held;
  if (slotsInUse == kMaxTempFiles) {
    *error = EMFILE;
    return -1;
  }
  for (unsigned attempt = 0; attempt < temp_slot::kAttempts; attempt++) {
    char suffix[temp_slot::kSuffixLength + 1];
    RandomSuffix(suffix, attempt);
    char candidate[PATH_MAX];
    const int n = temp_slot::FormatCandidate(path, split, suffix, candidate, sizeof candidate);
    if (n < 0 || !ToHostPath(candidate, tempName, size)) {
      *error = ENAMETOOLONG;
      return -1;
    }
    int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    for (TempSlot& slot : slots) {
      if (slot.used) continue;
      memcpy(slot.path, candidate, static_cast<size_t>(n) + 1);
      slot.used = 1;
      if (slotsInUse++ == 0) InstallHandlers();
      break;
    }
    return fd;
  }
  *error = EEXIST;
  return -1;
}

int PublishNewFile(const char* tempName, const char* name) {
  char from[PATH_MAX];
  char to[PATH_MAX];
  if (tempName == nullptr || name == nullptr || !ToSystemPath(tempName, from, sizeof from) ||
      !ToSystemPath(name, to, sizeof to))
    return ENAMETOOLONG;
  // The move happens only when the final name is free. File systems that
  // cannot move that way get a second link, made only when the name is free,
  // and the temporary name goes.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (link(from, to) != 0) return errno;
    unlink(from);
  }
  SignalsHeld held;
  Forget(from);
  SyncDirectoryOf(to);
  return 0;
}

int ReplaceWithFile(const char* tempName, const char* name) {
  char from[PATH_MAX];
  char to[PATH_MAX];
  if (tempName == nullptr || name == nullptr || !ToSystemPath(tempName, from, sizeof from) ||
      !ToSystemPath(name, to, sizeof to))
    return ENAMETOOLONG;
  if (rename(from, to) != 0) return errno;
  SignalsHeld held;
  Forget(from);
  SyncDirectoryOf(to);
  return 0;
}

void DiscardLeftoverTempFiles(const char* beside) {
  char path[PATH_MAX];
  if (beside == nullptr || !ToSystemPath(beside, path, sizeof path)) return;
  const char* slash = strrchr(path, '/');
  char directory[PATH_MAX];
  if (slash == nullptr) {
    strcpy(directory, ".");
  } else if (slash == path) {
    strcpy(directory, "/");
  } else {
    memcpy(directory, path, static_cast<size_t>(slash - path));
    directory[slash - path] = '\0';
  }
  const temp_slot::Beside split = temp_slot::SplitBeside(path, '/');
  const char* base = path + split.directoryLength;
  DIR* listing = opendir(directory);
  if (listing == nullptr) return;
  const int dirFd = dirfd(listing);
  while (const struct dirent* e = readdir(listing)) {
    if (!temp_slot::IsTempNameOf(e->d_name, base, split.baseLength, false)) continue;
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      continue;
    // One of this process's own (a change still under way here) stays.
    char full[PATH_MAX];
    if (snprintf(full, sizeof full, "%s/%s", directory, e->d_name) >= static_cast<int>(sizeof full)) continue;
    SignalsHeld held;
    if (FindSlot(full) != nullptr) continue;
    unlinkat(dirFd, e->d_name, 0);
  }
  closedir(listing);
}

void DiscardTempFile(const char* tempName) {
  char path[PATH_MAX];
  if (tempName == nullptr || !ToSystemPath(tempName, path, sizeof path)) return;
  SignalsHeld held;
  unlink(path);
  Forget(path);
}

void DiscardEveryTempFile() {
  SignalsHeld held;
  for (TempSlot& slot : slots) {
    if (!slot.used) continue;
    unlink(slot.path);
    Forget(slot.path);
  }
}
