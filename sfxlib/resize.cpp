// ResizeFile: the finished work file becomes the final file, or a set of RAR
// volumes of at most `size` bytes each: the first is the program (head and
// the archive's first part), the others are named as the reading library
// expects (.r00, .r01, ...). Entries that do not fit are split across
// volumes with the continuation flags; every volume ends with an end block
// that says whether another follows. A completed trailer is rewritten to
// describe the whole set.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/little_endian.h"
#include "common/rar_blocks.h"
#include "common/sfx_trailer.h"
#include "sfxlib/library.h"
#include "unrar/archive.h"
#include "unrar/crc32.h"
#include "unrar/os_file.h"

namespace sfxlib {
namespace {

using namespace sfx_trailer;

using rar_block::kEndType;
using rar_block::kFileType;
using rar_block::kMainType;
using rar_block::kMainVolume;
using rar_block::kMarker;
constexpr uint16_t kSplitBefore = 0x0001;
constexpr uint16_t kSplitAfter = 0x0002;
constexpr uint16_t kLargeFile = 0x0100;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr size_t kEndBlockSize = 7;
constexpr size_t kFileHeaderMinSize = 32;
constexpr size_t kChunk = 1 << 16;
constexpr int kMaxDiskAsks = 16;
constexpr size_t kDiskBufferSize = 272;

bool ReadAt(unrar::OsFile& file, uint64_t pos, void* buffer, size_t n) {
  return unrar::OsSeek(file, pos) && unrar::OsRead(file, buffer, n) == static_cast<ptrdiff_t>(n);
}

struct Block {
  uint64_t pos;
  size_t headSize;
  uint64_t dataSize;
  bool isFile;
};

// The work file being cut; closed on every way out, so that it can be
// deleted afterwards (Windows deletes no open file).
struct Source {
  unrar::OsFile file;
  std::string name;
  uint64_t size = 0;
  uint64_t markerPos = 0;
  bool hasHead = false;
  std::vector<uint8_t> mainHeader;
  std::vector<Block> blocks;

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() { unrar::OsClose(file); }
};

bool MarkerAt(Source& s, uint64_t pos) {
  uint8_t m[7];
  return pos + 7 <= s.size && ReadAt(s.file, pos, m, 7) && std::memcmp(m, kMarker, 7) == 0;
}

// Finds the archive behind our head (or at the start) and its blocks.
int32_t ParseSource(Source& s) {
  const uint64_t headLength = kStubImageSize + kBlocksBeforeArchive;
  if (MarkerAt(s, headLength)) {
    s.markerPos = headLength;
    s.hasHead = true;
  } else if (!MarkerAt(s, 0)) {
    return kResizeNotRar;
  }
  uint8_t fixed[7];
  const uint64_t mainPos = s.markerPos + 7;
  if (!ReadAt(s.file, mainPos, fixed, 7) || fixed[2] != kMainType) return kResizeNotRar;
  const size_t mainSize = le::Load16(fixed + 5);
  if (mainSize < 13 || mainPos + mainSize > s.size) return kResizeDamaged;
  s.mainHeader.resize(mainSize);
  if (!ReadAt(s.file, mainPos, s.mainHeader.data(), mainSize)) return kResizeFileError;

  uint64_t pos = mainPos + mainSize;
  while (pos + 7 <= s.size) {
    if (!ReadAt(s.file, pos, fixed, 7)) return kResizeFileError;
    const uint8_t type = fixed[2];
    const uint16_t flags = le::Load16(fixed + 3);
    const size_t headSize = le::Load16(fixed + 5);
    if (headSize < 7 || pos + headSize > s.size) return kResizeDamaged;
    if (type == kEndType) break;
    Block b{pos, headSize, 0, type == kFileType};
    if (b.isFile || (flags & kLongBlock)) {
      if (headSize < (b.isFile ? kFileHeaderMinSize : 11)) return kResizeDamaged;
      uint8_t size[4];
      if (!ReadAt(s.file, pos + 7, size, 4)) return kResizeFileError;
      b.dataSize = le::Load32(size);
      if (b.isFile && (flags & kLargeFile)) {
        uint8_t high[4];
        if (headSize < kFileHeaderMinSize + 8 || !ReadAt(s.file, pos + kFileHeaderMinSize, high, 4)) return kResizeDamaged;
        b.dataSize |= uint64_t{le::Load32(high)} << 32;
      }
    }
    if (pos + headSize + b.dataSize > s.size) return kResizeDamaged;
    s.blocks.push_back(b);
    pos += headSize + b.dataSize;
  }
  return kResizeOk;
}

std::string DirectoryOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string BaseNameOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The volumes written so far and the one being written.
struct OutputSet {
  Source* source = nullptr;
  std::vector<std::string> names;
  unrar::OsFile out;
  uint64_t used = 0;           // bytes in the current volume
  uint64_t contentStart = 0;   // where its first entry would go
  uint64_t done = 0;           // source bytes handled, for progress
  int volume = 0;
  // The header of the first block of this volume and of the one before:
  // readers take two volumes that start alike for one volume read twice.
  std::vector<uint8_t> firstBlock, previousFirstBlock;

  ~OutputSet() { unrar::OsClose(out); }

  void Discard() {
    unrar::OsClose(out);
    for (const std::string& n : names) unrar::OsRemoveFile(n);
    names.clear();
  }
};

// 0 replace, 1 keep, 2 cancel; replace when the host asks nothing.
int32_t AskReplace(const OutputSet& set, const std::string& name) {
  const auto& cb = callbacks.okToReplace;
  if (cb.proc == nullptr) return 0;
  FileDescription existing{}, replacing{};
  OsDescribeFile(name, &existing);
  OsDescribeFile(set.source->name, &replacing);
  const std::string base = BaseNameOf(name);
  std::snprintf(replacing.name, sizeof replacing.name, "%s", base.c_str());
  return cb.proc(cb.host, &existing, &replacing);
}

// Creates the volume `name`; when it cannot be created there, the host may
// name another directory (another disk).
int32_t CreateVolume(OutputSet& set, std::string name) {
  for (int asks = 0;; asks++) {
    if (unrar::OsIsFile(name)) {
      const int32_t answer = AskReplace(set, name);
      if (answer == 2) return kResizeCancelled;
      if (answer == 1) return kResizeFileError;
    }
    if (unrar::OsCreate(set.out, name)) {
      set.names.push_back(name);
      set.used = 0;
      return kResizeOk;
    }
    const auto& cb = callbacks.nextDisk;
    if (cb.proc == nullptr || asks == kMaxDiskAsks) return kResizeFileError;
    char directory[kDiskBufferSize] = {};
    std::snprintf(directory, sizeof directory, "%s", DirectoryOf(name).c_str());
    // Numbered as the reader numbers volumes: NAME.r00 is volume 1.
    const int32_t number = set.volume;
    if (cb.proc(cb.host, directory, 0, number, number) != 0) return kResizeCancelled;
    directory[sizeof directory - 1] = '\0';
    std::string dir = directory[0] != '\0' ? unrar::OsSystemPath(directory) : std::string(".");
    if (dir.back() != '/') dir.push_back('/');
    name = dir + BaseNameOf(name);
  }
}

int32_t Put(OutputSet& set, const void* data, size_t n) {
  if (!unrar::OsWrite(set.out, data, n)) return kResizeShortWrite;
  set.used += n;
  return kResizeOk;
}

int32_t ReportProgress(OutputSet& set, uint64_t bytes) {
  set.done += bytes;
  const auto& cb = callbacks.sfxProgress;
  if (cb.proc == nullptr) return kResizeOk;
  const uint64_t total = std::max<uint64_t>(set.source->size, 1);
  const int32_t percent = static_cast<int32_t>(std::min<uint64_t>(100, set.done * 100 / total));
  return cb.proc(cb.host, percent) == 0 ? kResizeCancelled : kResizeOk;
}

// Copies source bytes [pos, pos + n) into the current volume.
int32_t CopyRange(OutputSet& set, uint64_t pos, uint64_t n, uint32_t* crc = nullptr) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
  if (buffer == nullptr) return kResizeNoMemory;
  if (!unrar::OsSeek(set.source->file, pos)) return kResizeFileError;
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, kChunk));
    if (unrar::OsRead(set.source->file, buffer.get(), want) != static_cast<ptrdiff_t>(want)) return kResizeFileError;
    if (crc != nullptr) *crc = unrar::Crc32Update(*crc, buffer.get(), want);
    int32_t rc = Put(set, buffer.get(), want);
    if (rc == kResizeOk) rc = ReportProgress(set, want);
    if (rc != kResizeOk) return rc;
    n -= want;
  }
  return kResizeOk;
}

// CRC-32 of source bytes [pos, pos + n).
int32_t CrcOfRange(Source& s, uint64_t pos, uint64_t n, uint32_t* crc) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
  if (buffer == nullptr) return kResizeNoMemory;
  if (!unrar::OsSeek(s.file, pos)) return kResizeFileError;
  uint32_t c = 0xFFFFFFFFu;
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, kChunk));
    if (unrar::OsRead(s.file, buffer.get(), want) != static_cast<ptrdiff_t>(want)) return kResizeFileError;
    c = unrar::Crc32Update(c, buffer.get(), want);
    n -= want;
  }
  *crc = ~c;
  return kResizeOk;
}

// Marker and main header (with the volume flag) at the start of a volume;
// the first volume gets the program head in front.
int32_t StartVolume(OutputSet& set, const std::string& name) {
  int32_t rc = CreateVolume(set, name);
  if (rc == kResizeOk && set.volume == 0 && set.source->hasHead) rc = CopyRange(set, 0, set.source->markerPos);
  if (rc == kResizeOk) rc = Put(set, kMarker, sizeof kMarker);
  std::vector<uint8_t> main = set.source->mainHeader;
  le::Store16(main.data() + 3, static_cast<uint16_t>(le::Load16(main.data() + 3) | kMainVolume));
  le::Store16(main.data(), unrar::HeaderCrc16(main.data() + 2, main.size() - 2));
  if (rc == kResizeOk) rc = Put(set, main.data(), main.size());
  set.contentStart = set.used;
  set.previousFirstBlock = std::move(set.firstBlock);
  set.firstBlock.clear();
  return rc;
}

int32_t EndVolume(OutputSet& set, bool more) {
  uint8_t end[kEndBlockSize] = {0, 0, kEndType, 0, 0, 0, 0};
  le::Store16(end + 3, more ? kEndNextVolume : 0);
  le::Store16(end + 5, kEndBlockSize);
  le::Store16(end, unrar::HeaderCrc16(end + 2, kEndBlockSize - 2));
  int32_t rc = Put(set, end, sizeof end);
  if (!unrar::OsClose(set.out) && rc == kResizeOk) rc = kResizeShortWrite;
  return rc;
}

int32_t NextVolume(OutputSet& set) {
  int32_t rc = EndVolume(set, true);
  if (rc != kResizeOk) return rc;
  const std::string next = unrar::NextVolumeName(set.names.back(), false);
  set.volume++;
  return StartVolume(set, next);
}

int32_t WriteEntry(OutputSet& set, const Block& b, uint64_t capacity) {
  Source& s = *set.source;
  std::vector<uint8_t> header(b.headSize);
  if (!ReadAt(s.file, b.pos, header.data(), b.headSize)) return kResizeFileError;
  if (!b.isFile) {
    if (set.used + b.headSize + b.dataSize + kEndBlockSize > capacity && set.used > set.contentStart) {
      const int32_t rc = NextVolume(set);
      if (rc != kResizeOk) return rc;
    }
    if (set.used + b.headSize + b.dataSize + kEndBlockSize > capacity) return kResizeTooSmall;
    if (set.used == set.contentStart) set.firstBlock = header;
    const int32_t rc = Put(set, header.data(), header.size());
    return rc != kResizeOk ? rc : CopyRange(set, b.pos + b.headSize, b.dataSize);
  }
  uint64_t dataPos = b.pos + b.headSize;
  uint64_t remaining = b.dataSize;
  bool first = true;
  for (;;) {
    const uint64_t fixed = set.used + b.headSize + kEndBlockSize;
    const bool fits = capacity >= fixed && (remaining == 0 || capacity - fixed >= 1);
    if (!fits) {
      // Not even one byte of it fits into a volume of its own.
      if (set.used == set.contentStart) return kResizeTooSmall;
      const int32_t rc = NextVolume(set);
      if (rc != kResizeOk) return rc;
      continue;
    }
    uint64_t part = std::min<uint64_t>(remaining, capacity - fixed);
    const bool last = part == remaining;
    std::vector<uint8_t> h;
    for (;;) {
      h = header;
      uint16_t flags = le::Load16(h.data() + 3);
      if (!first) flags |= kSplitBefore;
      if (!last) flags |= kSplitAfter;
      le::Store16(h.data() + 3, flags);
      le::Store32(h.data() + 7, static_cast<uint32_t>(part));
      if (flags & kLargeFile) le::Store32(h.data() + kFileHeaderMinSize, static_cast<uint32_t>(part >> 32));
      if (!last) {
        // A part before the last carries the CRC of its packed bytes; the
        // last keeps the file's own.
        uint32_t crc = 0;
        const int32_t rc = CrcOfRange(s, dataPos, part, &crc);
        if (rc != kResizeOk) return rc;
        le::Store32(h.data() + 16, crc);
      }
      le::Store16(h.data(), unrar::HeaderCrc16(h.data() + 2, h.size() - 2));
      // Two parts of the same bytes in a row would start their volumes
      // alike: this one gives up a byte.
      if (last || part < 2 || set.used != set.contentStart || h != set.previousFirstBlock) break;
      part--;
    }
    if (set.used == set.contentStart) set.firstBlock = h;
    int32_t rc = Put(set, h.data(), h.size());
    if (rc == kResizeOk) rc = CopyRange(set, dataPos, part);
    if (rc != kResizeOk) return rc;
    if (last) return kResizeOk;
    dataPos += part;
    remaining -= part;
    first = false;
    rc = NextVolume(set);
    if (rc != kResizeOk) return rc;
  }
}

// Folds bytes [pos, pos + n) of a file into the checksum.
bool FoldFile(unrar::OsFile& file, uint64_t pos, uint64_t n, uint32_t* c) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
  if (buffer == nullptr || !unrar::OsSeek(file, pos)) return false;
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, kChunk));
    if (unrar::OsRead(file, buffer.get(), want) != static_cast<ptrdiff_t>(want)) return false;
    *c = Fold(buffer.get(), want, *c);
    n -= want;
  }
  return true;
}

// The trailer in the first volume, made to describe the set: the number of
// volumes, and for a completed trailer the image size and the checksum over
// the program and every volume's bytes.
int32_t DescribeSet(OutputSet& set) {
  const Source& s = *set.source;
  const uint64_t blocksPos = s.markerPos - kBlocksBeforeArchive;
  unrar::OsFile first;
  if (!unrar::OsOpenRead(first, set.names[0])) return kResizeFileError;
  uint8_t stored[kBlocksSize];
  if (!ReadAt(first, blocksPos, stored, sizeof stored)) return kResizeFileError;
  uint8_t plain[kBlocksSize];
  constexpr KeyTables kKeys = PrepareKeyTables();
  const bool completed = std::memcmp(stored, kHeadMagic, sizeof kHeadMagic) != 0;
  if (completed) {
    Unscramble(kKeys, plain + kFirstBlockAt, stored + kFirstBlockAt, kFirstBlockSize);
    Unscramble(kKeys, plain + kSecondBlockAt, stored + kSecondBlockAt, kSecondBlockSize);
    Unscramble(kKeys, plain + kThirdBlockAt, stored + kThirdBlockAt, kThirdBlockSize);
    // Not a trailer of ours: leave it as it is.
    if (std::memcmp(plain, kHeadMagic, sizeof kHeadMagic) != 0 ||
        GetValue(plain + kSecondBlockAt, kVersionMarkAt) != kVersionMarkValue)
      return kResizeOk;
  } else {
    std::memcpy(plain, stored, sizeof plain);
  }
  uint8_t* second = plain + kSecondBlockAt;
  le::Store32(second + kVolumeCountAt, static_cast<uint32_t>(set.names.size()));
  if (completed) {
    uint64_t total = 0;
    for (const std::string& name : set.names) {
      unrar::OsFile v;
      uint64_t size = 0;
      if (!unrar::OsOpenRead(v, name) || !unrar::OsSize(v, size)) return kResizeFileError;
      total += size;
    }
    PutValue(second, kImageSizeAt, static_cast<uint32_t>(total - kTrailerOffset));
    PutValue(second, kChecksumAt, 0);  // as the head was written
    uint32_t c = Fold(plain + kFirstBlockAt, kFirstBlockSize, kChecksumStart);
    c = Fold(second, kSecondBlockSize, c);
    c = Fold(plain + kThirdBlockAt, kThirdBlockSize, c);
    uint64_t firstSize = 0;
    if (!unrar::OsSize(first, firstSize) || !FoldFile(first, 0, blocksPos, &c) ||
        !FoldFile(first, s.markerPos, firstSize - s.markerPos, &c))
      return kResizeFileError;
    for (size_t i = 1; i < set.names.size(); i++) {
      unrar::OsFile v;
      uint64_t size = 0;
      if (!unrar::OsOpenRead(v, set.names[i]) || !unrar::OsSize(v, size) || !FoldFile(v, 0, size, &c))
        return kResizeFileError;
    }
    PutValue(second, kChecksumAt, c);
    Scramble(kKeys, stored + kFirstBlockAt, plain + kFirstBlockAt, kFirstBlockSize);
    Scramble(kKeys, stored + kSecondBlockAt, second, kSecondBlockSize);
    Scramble(kKeys, stored + kThirdBlockAt, plain + kThirdBlockAt, kThirdBlockSize);
  } else {
    std::memcpy(stored, plain, sizeof stored);
  }
  unrar::OsClose(first);
  unrar::OsFile out;
  if (!OsOpenForUpdate(out, set.names[0])) return kResizeFileError;
  const bool written = unrar::OsSeek(out, blocksPos) && unrar::OsWrite(out, stored, sizeof stored);
  if (!unrar::OsClose(out) || !written) return kResizeShortWrite;
  return kResizeOk;
}

int32_t WriteSet(OutputSet& set, const std::string& destination, uint64_t capacity) {
  int32_t rc = StartVolume(set, destination);
  for (size_t i = 0; rc == kResizeOk && i < set.source->blocks.size(); i++)
    rc = WriteEntry(set, set.source->blocks[i], capacity);
  if (rc == kResizeOk) rc = EndVolume(set, false);
  if (rc == kResizeOk && set.source->hasHead) rc = DescribeSet(set);
  return rc;
}

}  // namespace

int32_t Resize(const std::string& sourceName, const std::string& destinationName, int64_t size) {
  Source s;
  s.name = sourceName;
  if (!unrar::OsOpenRead(s.file, sourceName) || !unrar::OsSize(s.file, s.size)) return kResizeFileError;
  int32_t rc = ParseSource(s);
  if (rc != kResizeOk) return rc;

  OutputSet set;
  set.source = &s;
  const uint64_t capacity = static_cast<uint64_t>(size);
  if (s.size <= capacity) {
    // It fits: the final file is the work file as it stands.
    rc = CreateVolume(set, destinationName);
    if (rc == kResizeOk) rc = CopyRange(set, 0, s.size);
    if (!unrar::OsClose(set.out) && rc == kResizeOk) rc = kResizeShortWrite;
  } else {
    rc = WriteSet(set, destinationName, capacity);
  }
  if (rc != kResizeOk) {
    set.Discard();
    return rc;
  }
  if (s.hasHead) OsMakeExecutable(set.names[0]);
  return kResizeOk;
}

}  // namespace sfxlib
