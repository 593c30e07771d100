// Temporary names, the rebuild directory's tree and archive replacement.
#include "update/temp_files.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "interface/archive_output.h"
#include "interface/context.h"
#include "platform/file_io.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr int kNameAttempts = 1000;  // fresh names drawn before giving up
constexpr int kMaxTreeDepth = 128;

// directory with exactly one trailing backslash, into out (kPathSize * 2).
bool WithBackslash(const char* directory, char* out, size_t size) {
  size_t n = strlen(directory);
  bool has = n > 0 && (directory[n - 1] == '\\' || directory[n - 1] == '/');
  if (n + 2 > size) return false;
  memcpy(out, directory, n + 1);
  if (!has) {
    out[n] = '\\';
    out[n + 1] = '\0';
  }
  return true;
}

bool Join(const char* directory, const char* name, char* out, size_t size) {
  return snprintf(out, size, "%s%s", directory, name) < static_cast<int>(size);
}

// A directory search, closed on every way out.
using Search = std::unique_ptr<FindState, void (*)(FindState*)>;

// Appends every file below directory to files and adds its size to *total.
bool ListBelow(ArchiveContext& context, const char* directory, FileMaskList* files, uint64_t* total, int depth) {
  if (depth > kMaxTreeDepth) return false;
  char pattern[kPathSize * 2];
  if (!Join(directory, "*", pattern, sizeof pattern)) return false;
  FileDescription found{};
  const Search search(DirFindFirst(pattern, &found), DirFindClose);
  if (search == nullptr) return true;
  bool result = true;
  do {
    char full[kPathSize * 2];
    if (!Join(directory, found.name, full, sizeof full)) {
      result = false;
      break;
    }
    // A link is listed as it is and never followed out of the tree.
    if ((found.attributes & kAttrDirectory) == 0 || IsSymbolicLink(full)) {
      if (AppendMask(context, full, files) == 0 || context.archiveStatus != 0) {
        result = false;
        break;
      }
      if (total != nullptr) *total += uint64_t{found.sizeHigh} << 32 | found.sizeLow;
      continue;
    }
    char sub[kPathSize * 2];
    if (!WithBackslash(full, sub, sizeof sub)) {
      result = false;
      break;
    }
    if (!ListBelow(context, sub, files, total, depth + 1)) {
      result = false;
      break;
    }
  } while (DirFindNext(search.get(), &found));
  return result;
}

bool DeleteBelow(const char* directory, int depth) {
  if (depth > kMaxTreeDepth) return false;
  char pattern[kPathSize * 2];
  if (!Join(directory, "*", pattern, sizeof pattern)) return false;
  // Deleting while the search runs can skip names: search again until the
  // directory is empty or a round deletes nothing.
  for (;;) {
    FileDescription found{};
    const Search search(DirFindFirst(pattern, &found), DirFindClose);
    if (search == nullptr) return true;
    int deleted = 0;
    bool result = true;
    do {
      char full[kPathSize * 2];
      if (!Join(directory, found.name, full, sizeof full)) {
        result = false;
        break;
      }
      if ((found.attributes & kAttrDirectory) != 0 && !IsSymbolicLink(full)) {
        char sub[kPathSize * 2];
        if (!WithBackslash(full, sub, sizeof sub) || !DeleteBelow(sub, depth + 1) ||
            RemoveEmptyDirectory(full) != 0) {
          result = false;
          break;
        }
      } else if (FileDelete(full) == 0 && (IsExistingFile(full) || IsSymbolicLink(full))) {
        result = false;
        break;
      }
      deleted++;
    } while (DirFindNext(search.get(), &found));
    if (!result || deleted == 0) return false;
  }
}

}  // namespace

bool MakeTempDirName(char* buffer, size_t capacity) {
  char directory[kTempDirNameSize];
  if (!GetTempDirectory(directory, sizeof directory)) return false;
  char candidate[kTempDirNameSize + 48];
  // The process's number in the name tells the next rebuild whose it is.
  snprintf(candidate, sizeof candidate, "%s%s%d-%u", directory, kRebuildPrefix, CurrentProcessId(), DrawRandomNumber());
  if (strlen(candidate) + 1 > capacity) return false;
  memcpy(buffer, candidate, strlen(candidate) + 1);
  return true;
}

namespace {

struct Leftovers {
  const char* directory;
};

// "rarfmt-PID-NUMBER" of a process that no longer runs: its tree goes.
void RemoveIfLeftOver(void* user, const char* name) {
  const size_t prefix = strlen(kRebuildPrefix);
  if (strncmp(name, kRebuildPrefix, prefix) != 0) return;
  const char* p = name + prefix;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < 1L << 30) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p++ != '-' || *p == '\0') return;
  while (*p >= '0' && *p <= '9') p++;
  if (*p != '\0') return;
  if (pid == CurrentProcessId() || IsProcessRunning(static_cast<int>(pid))) return;
  char full[kTempDirNameSize + 64];
  if (snprintf(full, sizeof full, "%s%s", static_cast<Leftovers*>(user)->directory, name) >= static_cast<int>(sizeof full))
    return;
  if (IsOwnDirectory(full)) DeleteTree(full);
}

}  // namespace

void RemoveLeftoverRebuildDirectories() {
  char directory[kTempDirNameSize];
  if (!GetTempDirectory(directory, sizeof directory)) return;
  Leftovers leftovers{directory};
  ListDirectoryNames(directory, RemoveIfLeftOver, &leftovers);
}

bool CreateRebuildDirectory(char* name) {
  RemoveLeftoverRebuildDirectories();
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    if (!MakeTempDirName(name, kTempDirNameSize)) return false;
    if (MakePrivateDirectory(name) == 0) return true;
    // Only a name that is taken is worth another draw.
    FileDescription taken{};
    if (DescribeFile(name, &taken) != 0 && !IsSymbolicLink(name)) return false;
  }
  return false;
}

bool CreateTempArchive(ArchiveContext& context, char* name) {
  int error = 0;
  intptr_t handle = CreateTempFileBeside(context.archiveName, name, kTempArchiveNameSize, &error);
  if (handle < 0) {
    name[0] = '\0';
    SetStatus(context, status::fileError);
    return false;
  }
  context.archiveHandle = handle;
  BeginArchiveOutput(context, handle, 0);
  return true;
}

void AbandonTempArchive(ArchiveContext& context, const char* name) {
  EndArchiveOutput(context);
  if (context.archiveHandle != kInvalidHandle) FileClose(context.archiveHandle);
  context.archiveHandle = kInvalidHandle;
  if (name[0] != '\0') DiscardTempFile(name);
}

bool FinishTempArchive(ArchiveContext& context, const char* name) {
  // Data that may not have reached the disk must not replace the archive.
  const bool flushed = FlushArchiveOutput(context);
  EndArchiveOutput(context);
  const bool durable = flushed && SyncFile(context.archiveHandle) == 0;
  const bool closed = FileClose(context.archiveHandle) != 0;
  context.archiveHandle = kInvalidHandle;
  if (!durable || !closed) {
    SetStatus(context, status::shortWrite);
    DiscardTempFile(name);
    return false;
  }
  ReplaceArchiveFile(context, name);
  return context.archiveStatus == 0;
}

void ReplaceArchiveFile(ArchiveContext& context, const char* temporaryArchive) {
  // The archive keeps its permissions; then one rename puts the new one in
  // its place, so that the name always holds one whole archive.
  CopyFileMode(context.archiveName, temporaryArchive);
  if (ReplaceWithFile(temporaryArchive, context.archiveName) != 0) {
    SetStatus(context, status::fileError);
    DiscardTempFile(temporaryArchive);
  }
}

bool ListFilesRecursively(ArchiveContext& context, const char* directory, FileMaskList* list, uint64_t* total) {
  if (total != nullptr) *total = 0;
  char start[kPathSize * 2];
  if (!WithBackslash(directory, start, sizeof start)) return false;
  return ListBelow(context, start, list, total, 0);
}

bool DeleteTree(const char* directory) {
  if (strlen(directory) < 4) return false;  // never a root
  char start[kPathSize * 2];
  if (!WithBackslash(directory, start, sizeof start)) return false;
  if (!DeleteBelow(start, 0)) return false;
  char bare[kPathSize * 2];
  memcpy(bare, start, strlen(start) + 1);
  bare[strlen(bare) - 1] = '\0';
  return RemoveEmptyDirectory(bare) == 0;
}
