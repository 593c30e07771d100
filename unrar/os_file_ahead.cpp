// Reads of archives through a read-ahead buffer, for both systems.
//
// A reader that seeks to a header and reads a few bytes, then seeks on to
// the next, would make two system calls per field. Reads are served from
// the buffer where it holds them; a read after a jump fills a small block
// (one header, or a few small entries), a read that goes on where the
// buffer ends a large one, and a read larger than the buffer goes straight
// to the caller. Listing an archive of large entries so reads little more
// than its headers.
#include <cstring>
#include <new>

#include "unrar/os_file.h"

namespace unrar {

#if defined(UNRAR_PLAIN_FILES)
// The self-extracting program reads one archive of its own once: it keeps
// the plain calls and its size.
void OsStartReadAhead(OsFile&) {}
void OsStopReadAhead(OsFile&) {}
ptrdiff_t OsRead(OsFile& file, void* buffer, size_t size) { return OsReadRaw(file, buffer, size); }
bool OsSeek(OsFile& file, uint64_t position) { return OsSeekRaw(file, position); }
int64_t OsTell(OsFile& file) { return OsTellRaw(file); }
#else
namespace {

constexpr size_t kAheadLarge = 0x10000;
constexpr size_t kAheadSmall = 0x1000;

bool PlaceDescriptor(OsFile& file) {
  if (file.rawPosition == file.position) return true;
  if (!OsSeekRaw(file, file.position)) return false;
  file.rawPosition = file.position;
  return true;
}

}  // namespace

void OsStartReadAhead(OsFile& file) {
  file.readAhead = true;
  file.aheadStart = file.position = file.rawPosition = 0;
  file.aheadSize = 0;
}

void OsStopReadAhead(OsFile& file) {
  file.readAhead = false;
  file.aheadSize = 0;
}

ptrdiff_t OsRead(OsFile& file, void* buffer, size_t size) {
  if (!file.readAhead) return OsReadRaw(file, buffer, size);
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    if (file.position >= file.aheadStart && file.position - file.aheadStart < file.aheadSize) {
      const size_t at = static_cast<size_t>(file.position - file.aheadStart);
      const size_t n = size - done < file.aheadSize - at ? size - done : file.aheadSize - at;
      std::memcpy(p + done, file.ahead.get() + at, n);
      done += n;
      file.position += n;
      continue;
    }
    const bool sequential = file.aheadSize != 0 && file.position == file.aheadStart + file.aheadSize;
    const size_t block = sequential ? kAheadLarge : kAheadSmall;
    if (!PlaceDescriptor(file)) return -1;
    if (!file.ahead) file.ahead.reset(new (std::nothrow) uint8_t[kAheadLarge]);
    if (size - done >= block || !file.ahead) {
      const ptrdiff_t got = OsReadRaw(file, p + done, size - done);
      if (got < 0) return -1;
      file.rawPosition += static_cast<uint64_t>(got);
      file.position = file.rawPosition;
      done += static_cast<size_t>(got);
      break;
    }
    const ptrdiff_t got = OsReadRaw(file, file.ahead.get(), block);
    if (got < 0) return -1;
    file.aheadStart = file.position;
    file.aheadSize = static_cast<size_t>(got);
    file.rawPosition += static_cast<uint64_t>(got);
    if (got == 0) break;
  }
  return static_cast<ptrdiff_t>(done);
}

bool OsSeek(OsFile& file, uint64_t position) {
  if (!file.readAhead) return OsSeekRaw(file, position);
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  file.position = position;
  return true;
}

int64_t OsTell(OsFile& file) {
  if (!file.readAhead) return OsTellRaw(file);
  return static_cast<int64_t>(file.position);
}

#endif

}  // namespace unrar
