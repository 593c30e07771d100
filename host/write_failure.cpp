#include "host/write_failure.h"

#include <cerrno>
#include <cstdio>

#include "host/display_name.h"
#include "platform/file_io.h"
#include "platform/platform.h"

namespace {

std::string DirectoryOf(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('\\');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? hostPath.substr(0, 1) : hostPath.substr(0, slash);
}

}  // namespace

WriteFailure DiagnoseWriteFailure(const std::string& archive, uint64_t needed) {
  WriteFailure found;
  const std::string directory = DirectoryOf(archive);
  // A file beside the archive, as the write makes one: a directory without
  // write permission, a read-only file system, no inodes left.
  char probe[4096];
  int error = 0;
  const intptr_t handle = CreateTempFileBeside(archive.c_str(), probe, sizeof probe, &error);
  if (handle == -1) {
    found.error = error;
    found.where = ShownPath(directory);
    return found;
  }
  FileClose(handle);
  DiscardTempFile(probe);
  // Our own temporary file is gone again, so a disk that ran full shows
  // less free space than the write needed.
  uint64_t free = 0;
  if (QueryFreeSpace(directory.c_str(), &free) == 0 && free < needed) {
    found.error = ENOSPC;
    found.where = ShownPath(archive);
    return found;
  }
  if (needed > FileSizeLimit()) {
    found.error = EFBIG;
    found.where = ShownPath(archive);
  }
  return found;
}

bool ReportWriteFailure(const std::string& archive, uint64_t needed, const char* outcome) {
  const WriteFailure f = DiagnoseWriteFailure(archive, needed);
  if (f.error == 0) return false;
  if (f.where != ShownPath(archive)) {
    fprintf(stderr, "rarfmt: %s: cannot be written in %s (%s); %s\n", ShownPath(archive).c_str(), f.where.c_str(),
            ErrorText(f.error), outcome);
  } else {
    fprintf(stderr, "rarfmt: %s: cannot be written (%s); %s\n", f.where.c_str(), ErrorText(f.error), outcome);
  }
  return true;
}
