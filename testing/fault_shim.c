// A fault injector for the tests, loaded with LD_PRELOAD: the Nth call of one
// kind of file operation fails with a chosen error.
//
//   RARFMT_FAULT=KIND:N:ERRNO    KIND open, write, fsync, rename, close or
//                                read;
//                                N counts from 1; "N+" fails that call and
//                                every later one of the kind (a full disk);
//                                ERRNO a number or a name (ENOSPC, EIO, ...);
//                                a signal name instead (SIGTERM, SIGHUP,
//                                SIGINT, SIGXFSZ; SIGSTOP holds the program
//                                there until SIGCONT, SIGKILL ends it) sends
//                                the program that signal just before the
//                                call, which then runs
//   RARFMT_FAULT_COUNTS=FILE     at exit, appends "KIND COUNT" lines: how
//                                many calls of each kind the run made
//
// The kinds cover their variants: open also openat and creat; write also
// pwrite, read also pread; fsync also fdatasync; rename also renameat,
// renameat2, link and linkat. A failing close still closes the descriptor,
// as Linux does. Only calls made through the C library's public names are
// seen, so the program's own file work is counted and the loader's and
// stdio's are not.
//
// Written in C and without <fcntl.h> or <unistd.h>, whose C++ and
// large-file declarations of these names would clash with the definitions.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/types.h>

// Linux's open flags that bring a mode argument.
#define SHIM_O_CREAT 0100
#define SHIM_O_TMPFILE 020200000

enum Kind { kOpen, kWrite, kFsync, kRename, kClose, kRead, kKinds };
static const char* const kKindNames[kKinds] = {"open", "write", "fsync", "rename", "close", "read"};

struct ErrnoName {
  const char* name;
  int value;
};
static const struct ErrnoName kErrnoNames[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EACCES", EACCES},
    {"EPERM", EPERM},   {"EROFS", EROFS},   {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EINTR", EINTR},
    {"EXDEV", EXDEV},   {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EBUSY", EBUSY},   {"ENOMEM", ENOMEM},
};

static struct {
  bool parsed;
  int kind;
  long target;
  bool sticky;
  int error;
  int signal;  // nonzero: send this instead of failing
  long counts[kKinds];
} plan = {false, -1, 0, false, EIO, 0, {0}};

static const struct ErrnoName kSignalNames[] = {
    {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGXFSZ", SIGXFSZ},
    {"SIGSTOP", SIGSTOP}, {"SIGKILL", SIGKILL},
};

static void WriteCounts(void) {
  const char* file = getenv("RARFMT_FAULT_COUNTS");
  if (file == NULL || *file == '\0') return;
  FILE* out = fopen(file, "a");
  if (out == NULL) return;
  for (int k = 0; k < kKinds; k++) fprintf(out, "%s %ld\n", kKindNames[k], plan.counts[k]);
  fclose(out);
}

static void ParsePlan(void) {
  plan.parsed = true;
  atexit(WriteCounts);
  const char* spec = getenv("RARFMT_FAULT");
  if (spec == NULL || *spec == '\0') return;
  const char* colon = strchr(spec, ':');
  if (colon == NULL) return;
  size_t kindLength = (size_t)(colon - spec);
  for (int k = 0; k < kKinds; k++) {
    if (strlen(kKindNames[k]) == kindLength && strncmp(spec, kKindNames[k], kindLength) == 0) plan.kind = k;
  }
  char* end = NULL;
  plan.target = strtol(colon + 1, &end, 10);
  if (*end == '+') {
    plan.sticky = true;
    end++;
  }
  if (*end == ':') {
    const char* name = end + 1;
    char* numberEnd = NULL;
    long number = strtol(name, &numberEnd, 10);
    if (numberEnd != name && *numberEnd == '\0') plan.error = (int)number;
    for (size_t i = 0; i < sizeof kErrnoNames / sizeof kErrnoNames[0]; i++) {
      if (strcmp(kErrnoNames[i].name, name) == 0) plan.error = kErrnoNames[i].value;
    }
    for (size_t i = 0; i < sizeof kSignalNames / sizeof kSignalNames[0]; i++) {
      if (strcmp(kSignalNames[i].name, name) == 0) plan.signal = kSignalNames[i].value;
    }
  }
}

// Counts a call; true when this one is to fail (errno is then set).
static bool ShouldFail(enum Kind kind) {
  if (!plan.parsed) ParsePlan();
  // Threads of the program make calls at once: no count may be lost.
  long n = __atomic_add_fetch(&plan.counts[kind], 1, __ATOMIC_RELAXED);
  if ((int)kind != plan.kind || plan.target <= 0) return false;
  if (n == plan.target || (plan.sticky && n > plan.target)) {
    if (plan.signal != 0) {
      raise(plan.signal);
      return false;
    }
    errno = plan.error;
    return true;
  }
  return false;
}

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

static bool TakesMode(int flags) {
  return (flags & SHIM_O_CREAT) != 0 || (flags & SHIM_O_TMPFILE) == SHIM_O_TMPFILE;
}

// The real function behind one of ours, looked up once.
#define REAL(type, name)                  \
  static __typeof__(type) real = NULL;    \
  if (real == NULL) real = (__typeof__(type))Next(name)

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  if (ShouldFail(kOpen)) return -1;
  REAL(int (*)(const char*, int, ...), "open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  if (ShouldFail(kOpen)) return -1;
  REAL(int (*)(const char*, int, ...), "open64");
  return real(path, flags, mode);
}

int __open_2(const char* path, int flags) {
  if (ShouldFail(kOpen)) return -1;
  REAL(int (*)(const char*, int), "__open_2");
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (ShouldFail(kOpen)) return -1;
  REAL(int (*)(const char*, int), "__open64_2");
  return real(path, flags);
}

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  if (ShouldFail(kOpen)) return -1;
  REAL(int (*)(int, const char*, int, ...), "openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  if (ShouldFail(kOpen)) return -1;
  REAL(int (*)(int, const char*, int, ...), "openat64");
  return real(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  if (ShouldFail(kOpen)) return -1;
  REAL(int (*)(const char*, mode_t), "creat");
  return real(path, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (ShouldFail(kWrite)) return -1;
  REAL(ssize_t (*)(int, const void*, size_t), "write");
  return real(fd, data, size);
}

// pwrite under its own name, with the C library's long offset: <signal.h>
// brings <unistd.h>, which with 64-bit offsets makes "pwrite" stand for
// pwrite64.
ssize_t ShimPwrite(int fd, const void* data, size_t size, long offset) __asm__("pwrite");
ssize_t ShimPwrite(int fd, const void* data, size_t size, long offset) {
  if (ShouldFail(kWrite)) return -1;
  REAL(ssize_t (*)(int, const void*, size_t, long), "pwrite");
  return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, __off64_t offset) {
  if (ShouldFail(kWrite)) return -1;
  REAL(ssize_t (*)(int, const void*, size_t, __off64_t), "pwrite64");
  return real(fd, data, size, offset);
}

int fsync(int fd) {
  if (ShouldFail(kFsync)) return -1;
  REAL(int (*)(int), "fsync");
  return real(fd);
}

int fdatasync(int fd) {
  if (ShouldFail(kFsync)) return -1;
  REAL(int (*)(int), "fdatasync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  if (ShouldFail(kRename)) return -1;
  REAL(int (*)(const char*, const char*), "rename");
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (ShouldFail(kRename)) return -1;
  REAL(int (*)(int, const char*, int, const char*), "renameat");
  return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (ShouldFail(kRename)) return -1;
  REAL(int (*)(int, const char*, int, const char*, unsigned), "renameat2");
  return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
  if (ShouldFail(kRename)) return -1;
  REAL(int (*)(const char*, const char*), "link");
  return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (ShouldFail(kRename)) return -1;
  REAL(int (*)(int, const char*, int, const char*, int), "linkat");
  return real(fromDir, from, toDir, to, flags);
}

ssize_t read(int fd, void* data, size_t size) {
  if (ShouldFail(kRead)) return -1;
  REAL(ssize_t (*)(int, void*, size_t), "read");
  return real(fd, data, size);
}

// As pwrite: pread under its own name, and pread64.
ssize_t ShimPread(int fd, void* data, size_t size, long offset) __asm__("pread");
ssize_t ShimPread(int fd, void* data, size_t size, long offset) {
  if (ShouldFail(kRead)) return -1;
  REAL(ssize_t (*)(int, void*, size_t, long), "pread");
  return real(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, __off64_t offset) {
  if (ShouldFail(kRead)) return -1;
  REAL(ssize_t (*)(int, void*, size_t, __off64_t), "pread64");
  return real(fd, data, size, offset);
}

int close(int fd) {
  REAL(int (*)(int), "close");
  if (ShouldFail(kClose)) {
    int error = errno;
    real(fd);
    errno = error;
    return -1;
  }
  return real(fd);
}

