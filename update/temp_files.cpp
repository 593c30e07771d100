// Temporary names, the rebuild directory's tree and archive replacement.
#include "update/temp_files.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "interface/context.h"
#include "interface/file_io.h"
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
int ListBelow(const char* directory, FileMaskList* files, uint64_t* total, int depth) {
  if (depth > kMaxTreeDepth) return 0;
  char pattern[kPathSize * 2];
  if (!Join(directory, "*", pattern, sizeof pattern)) return 0;
  FileDescription found{};
  const Search search(DirFindFirst(pattern, &found), DirFindClose);
  if (search == nullptr) return 1;
  int result = 1;
  do {
    char full[kPathSize * 2];
    if (!Join(directory, found.name, full, sizeof full)) {
      result = 0;
      break;
    }
    // A link is listed as it is and never followed out of the tree.
    if ((found.attributes & kAttrDirectory) == 0 || IsSymbolicLink(full)) {
      if (AppendFileMask(full, files) == 0 || context.archiveStatus != 0) {
        result = 0;
        break;
      }
      if (total != nullptr) *total += uint64_t{found.sizeHigh} << 32 | found.sizeLow;
      continue;
    }
    char sub[kPathSize * 2];
    if (!WithBackslash(full, sub, sizeof sub)) {
      result = 0;
      break;
    }
    if (ListBelow(sub, files, total, depth + 1) == 0) {
      result = 0;
      break;
    }
  } while (DirFindNext(search.get(), &found));
  return result;
}

int DeleteBelow(const char* directory, int depth) {
  if (depth > kMaxTreeDepth) return 0;
  char pattern[kPathSize * 2];
  if (!Join(directory, "*", pattern, sizeof pattern)) return 0;
  // Deleting while the search runs can skip names: search again until the
  // directory is empty or a round deletes nothing.
  for (;;) {
    FileDescription found{};
    const Search search(DirFindFirst(pattern, &found), DirFindClose);
    if (search == nullptr) return 1;
    int deleted = 0;
    int result = 1;
    do {
      char full[kPathSize * 2];
      if (!Join(directory, found.name, full, sizeof full)) {
        result = 0;
        break;
      }
      if ((found.attributes & kAttrDirectory) != 0 && !IsSymbolicLink(full)) {
        char sub[kPathSize * 2];
        if (!WithBackslash(full, sub, sizeof sub) || DeleteBelow(sub, depth + 1) == 0 ||
            RemoveEmptyDirectory(full) != 0) {
          result = 0;
          break;
        }
      } else if (FileDelete(full) == 0 && (IsExistingFile(full) || IsSymbolicLink(full))) {
        result = 0;
        break;
      }
      deleted++;
    } while (DirFindNext(search.get(), &found));
    if (result == 0 || deleted == 0) return 0;
  }
}

}  // namespace

int MakeTempDirName(char* buffer, size_t capacity) {
  char directory[kTempDirNameSize];
  if (!GetTempDirectory(directory, sizeof directory)) return 0;
  char candidate[kTempDirNameSize + 16];
  snprintf(candidate, sizeof candidate, "%s%u", directory, DrawRandomNumber());
  if (strlen(candidate) + 1 > capacity) return 0;
  memcpy(buffer, candidate, strlen(candidate) + 1);
  return 1;
}

bool CreateRebuildDirectory(char* name) {
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    if (MakeTempDirName(name, kTempDirNameSize) == 0) return false;
    if (MakePrivateDirectory(name) == 0) return true;
    // Only a name that is taken is worth another draw.
    FileDescription taken{};
    if (DescribeFile(name, &taken) != 0 && !IsSymbolicLink(name)) return false;
  }
  return false;
}

bool CreateTempArchive(char* name) {
  int error = 0;
  intptr_t handle = CreateTempFileBeside(context.archiveName, name, kTempArchiveNameSize, &error);
  if (handle < 0) {
    name[0] = '\0';
    SetStatus(status::fileError);
    return false;
  }
  context.archiveHandle = handle;
  return true;
}

void AbandonTempArchive(const char* name) {
  if (context.archiveHandle != kInvalidHandle) FileClose(context.archiveHandle);
  context.archiveHandle = kInvalidHandle;
  if (name[0] != '\0') DiscardTempFile(name);
}

bool FinishTempArchive(const char* name) {
  // Data that may not have reached the disk must not replace the archive.
  const bool durable = SyncFile(context.archiveHandle) == 0;
  const bool closed = FileClose(context.archiveHandle) != 0;
  context.archiveHandle = kInvalidHandle;
  if (!durable || !closed) {
    SetStatus(status::shortWrite);
    DiscardTempFile(name);
    return false;
  }
  ReplaceArchiveFile(name);
  return context.archiveStatus == 0;
}

void ReplaceArchiveFile(const char* temporaryArchive) {
  // The archive keeps its permissions; then one rename puts the new one in
  // its place, so that the name always holds one whole archive.
  CopyFileMode(context.archiveName, temporaryArchive);
  if (ReplaceWithFile(temporaryArchive, context.archiveName) != 0) {
    SetStatus(status::fileError);
    DiscardTempFile(temporaryArchive);
  }
}

int ListFilesRecursively(const char* directory, FileMaskList* list, uint64_t* total) {
  if (total != nullptr) *total = 0;
  char start[kPathSize * 2];
  if (!WithBackslash(directory, start, sizeof start)) return 0;
  return ListBelow(start, list, total, 0);
}

int DeleteTree(const char* directory) {
  if (strlen(directory) < 4) return 0;  // never a root
  char start[kPathSize * 2];
  if (!WithBackslash(directory, start, sizeof start)) return 0;
  if (DeleteBelow(start, 0) == 0) return 0;
  char bare[kPathSize * 2];
  memcpy(bare, start, strlen(start) + 1);
  bare[strlen(bare) - 1] = '\0';
  return RemoveEmptyDirectory(bare) == 0 ? 1 : 0;
}
