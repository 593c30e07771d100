// The libarchive reader behind libarchive_data.h. It sees the volumes of the
// set one after the other as a single stream, starting at the first volume's
// marker (a program stub in front is left out), and asks for a missing
// volume through the library's own volume callbacks.
#include "unrar/libarchive_data.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <new>
#include <vector>

#include "unrar/session.h"

namespace unrar {

namespace {
constexpr size_t kStreamChunk = 0x40000;
}  // namespace

struct ForeignReader {
  Session* s = nullptr;
  archive* a = nullptr;
  bool failed = false;            // libarchive gave up: nothing further can be read
  uint64_t headersRead = 0;       // entries libarchive has delivered
  archive_entry* entry = nullptr; // the last of them
  // The stream: volume `volume` is open at `file`.
  size_t volume = 0;
  OsFile file;
  bool streamEnded = false;
  std::vector<uint8_t> buffer;

  ~ForeignReader() {
    if (a) archive_read_free(a);
    OsClose(file);
  }

  // Opens the next volume of the stream; false at the set's end.
  bool OpenNextStreamVolume() {
    OsClose(file);
    if (!s->isVolumeSet) return false;
    // Past the last volume the stream ends; nobody is asked for more.
    if (volume + 1 >= s->volumeNames.size() &&
        !OsIsFile(OsSystemPath(NextVolumeName(s->volumeNames.back(), s->newNaming))) &&
        !VolumeContinues(s->volumeNames[volume]))
      return false;
    std::string name;
    if (!VolumeNameAt(*s, volume + 1, name)) return false;
    if (!OsOpenRead(file, OsSystemPath(name))) return false;
    volume++;
    return true;
  }

  static la_ssize_t Read(archive*, void* opaque, const void** out) {
    auto& r = *static_cast<ForeignReader*>(opaque);
    while (!r.streamEnded) {
      if (r.file.IsOpen()) {
        const ptrdiff_t got = OsRead(r.file, r.buffer.data(), r.buffer.size());
        if (got < 0) return -1;
        if (got > 0) {
          *out = r.buffer.data();
          return got;
        }
      }
      if (!r.OpenNextStreamVolume()) r.streamEnded = true;
    }
    return 0;
  }

  // Skips within the current volume only; libarchive reads on for the rest.
  static la_int64_t Skip(archive*, void* opaque, la_int64_t request) {
    auto& r = *static_cast<ForeignReader*>(opaque);
    if (!r.file.IsOpen() || request <= 0) return 0;
    uint64_t size = 0;
    const int64_t here = OsTell(r.file);
    if (here < 0 || !OsSize(r.file, size) || static_cast<uint64_t>(here) > size) return 0;
    const uint64_t left = size - static_cast<uint64_t>(here);
    const uint64_t step = static_cast<uint64_t>(request) < left ? static_cast<uint64_t>(request) : left;
    if (!OsSeek(r.file, static_cast<uint64_t>(here) + step)) return 0;
    return static_cast<la_int64_t>(step);
  }

  bool Open() {
    buffer.resize(kStreamChunk);
    std::string first;
    if (!VolumeNameAt(*s, 0, first) || !OsOpenRead(file, OsSystemPath(first)) ||
        !OsSeek(file, s->firstMarkerPos))
      return false;
    a = archive_read_new();
    if (!a) return false;
    if (archive_read_support_format_rar(a) != ARCHIVE_OK ||
        archive_read_support_format_rar5(a) != ARCHIVE_OK)
      return false;
    return archive_read_open2(a, this, nullptr, Read, Skip, nullptr) == ARCHIVE_OK;
  }

  // Moves on until the entry with the given ordinal is the current one.
  bool MoveTo(uint64_t ordinal) {
    if (failed || headersRead > ordinal + 1) return false;
    while (headersRead <= ordinal) {
      const int rc = archive_read_next_header(a, &entry);
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        failed = true;
        entry = nullptr;
        return false;
      }
      headersRead++;
    }
    return entry != nullptr;
  }
};

void ForeignReaderDeleter::operator()(ForeignReader* reader) const { delete reader; }

bool HaveForeignDecoder() { return true; }

int DecodeForeignEntry(Session& s, DataSink sink, void* opaque) {
  if (!s.foreign) {
    std::unique_ptr<ForeignReader, ForeignReaderDeleter> reader(new (std::nothrow) ForeignReader);
    if (!reader) return ERAR_NO_MEMORY;
    reader->s = &s;
    if (!reader->Open()) reader->failed = true;
    s.foreign = std::move(reader);
  }
  ForeignReader& r = *s.foreign;
  if (!r.MoveTo(s.entryOrdinal)) return ERAR_BAD_DATA;
  // Both walks must stand at the same entry.
  const FileHeader& h = s.header;
  const bool link = archive_entry_filetype(r.entry) == AE_IFLNK;
  if (!link && archive_entry_size_is_set(r.entry) &&
      static_cast<uint64_t>(archive_entry_size(r.entry)) != h.unpSize)
    return ERAR_BAD_ARCHIVE;

  uint64_t produced = 0;
  static const uint8_t zeros[4096] = {};
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(r.a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    // A bad entry leaves the reader usable: the next header call says
    // whether anything further can be read.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return ERAR_BAD_DATA;
    // A hole before the block reads as zeros.
    while (offset >= 0 && static_cast<uint64_t>(offset) > produced) {
      const uint64_t gap = static_cast<uint64_t>(offset) - produced;
      const size_t n = gap < sizeof zeros ? static_cast<size_t>(gap) : sizeof zeros;
      if (!sink(opaque, zeros, n)) return ERAR_UNKNOWN;
      produced += n;
    }
    if (size > 0 && !sink(opaque, static_cast<const uint8_t*>(block), size)) return ERAR_UNKNOWN;
    produced += size;
  }
  // RAR 2.9 links keep their target as the entry's data; libarchive hands
  // it over as the link's target instead.
  if (link && produced == 0 && !s.volume.rar5) {
    const char* target = archive_entry_symlink(r.entry);
    if (!target) target = archive_entry_symlink_utf8(r.entry);
    if (target) {
      std::string bytes = target;
      if (!bytes.empty() && !sink(opaque, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return ERAR_UNKNOWN;
    }
  }
  return ERAR_SUCCESS;
}

}  // namespace unrar
