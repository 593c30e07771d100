// RAR 1.3/1.4 block structure: the "RE~^" main header and the entry headers
// behind it, each followed by its data. These archives have no header
// checksums; every field is bounded by the volume before it is used.
#include <cstring>
#include <vector>

#include "common/little_endian.h"
#include "unrar/archive.h"
#include "unrar/unrar.h"

namespace unrar {
namespace {

constexpr size_t kMainHeaderSize14 = 7;   // marker, HeadSize, Flags
constexpr size_t kFileHeaderSize14 = 21;  // fixed fields before the name

// Main header flags.
constexpr uint8_t kMain14Volume = 0x01;
constexpr uint8_t kMain14Comment = 0x02;
constexpr uint8_t kMain14Solid = 0x08;

// Entry flags.
constexpr uint8_t kFile14SplitBefore = 0x01;
constexpr uint8_t kFile14SplitAfter = 0x02;
constexpr uint8_t kFile14Encrypted = 0x04;

bool ReadAt(OsFile& file, uint64_t pos, void* buffer, size_t size) {
  return OsSeek(file, pos) && OsRead(file, buffer, size) == static_cast<ptrdiff_t>(size);
}

}  // namespace

bool IsRar14MainAt(const uint8_t* p, size_t available) {
  if (available < kMainHeaderSize14 || p[0] != 0x52 || p[1] != 0x45 || p[2] != 0x7E || p[3] != 0x5E) return false;
  const size_t headSize = le::Load16(p + 4);
  return headSize >= kMainHeaderSize14 && headSize <= available;
}

int OpenVolume14(Volume& volume, uint64_t markerPos) {
  uint8_t main[kMainHeaderSize14];
  if (!ReadAt(volume.file, markerPos, main, sizeof main)) return ERAR_EREAD;
  const size_t headSize = le::Load16(main + 4);
  if (headSize < kMainHeaderSize14 || markerPos + headSize > volume.fileSize) return ERAR_BAD_ARCHIVE;
  volume.rar14 = true;
  volume.markerPos = markerPos;
  const uint8_t flags = main[6];
  uint16_t mainFlags = 0;
  if (flags & kMain14Volume) mainFlags |= kMainVolume;
  if (flags & kMain14Solid) mainFlags |= kMainSolid;
  if (flags & kMain14Comment) mainFlags |= kMainComment;
  volume.mainFlags = mainFlags;
  volume.nextBlock = markerPos + headSize;
  volume.firstHeaderPos = volume.nextBlock;
  volume.firstBlock.resize(kFileHeaderSize14);
  if (!ReadAt(volume.file, volume.nextBlock, volume.firstBlock.data(), kFileHeaderSize14)) volume.firstBlock.clear();
  return ERAR_SUCCESS;
}

int ReadNextFileHeader14(Volume& volume, FileHeader& header) {
  const uint64_t pos = volume.nextBlock;
  if (volume.endReached || pos == volume.fileSize) {
    volume.endReached = true;
    return ERAR_END_ARCHIVE;
  }
  if (pos > volume.fileSize || volume.fileSize - pos < kFileHeaderSize14) return ERAR_BAD_DATA;  // cut short
  uint8_t h[kFileHeaderSize14];
  if (!ReadAt(volume.file, pos, h, sizeof h)) return ERAR_EREAD;
  FileHeader f;
  f.packSize = le::Load32(h);
  f.unpSize = le::Load32(h + 4);
  f.oldChecksum = le::Load16(h + 8);
  f.hasOldChecksum = true;
  f.hasCrc = false;
  f.crc = f.oldChecksum;  // as the header records it
  const size_t headSize = le::Load16(h + 10);
  f.fileTime = le::Load32(h + 12);
  f.attributes = h[16];
  const uint8_t flags = h[17];
  // Version 2 is RAR 1.3's format; the vendor numbers it 13.
  f.unpVer = h[18] == 2 ? 13 : 10;
  const size_t nameSize = h[19];
  const uint8_t method = h[20];
  if (method > 5 || headSize < kFileHeaderSize14 + nameSize || headSize > volume.fileSize - pos) return ERAR_BAD_DATA;
  // An entry without a name is damage.
  if (nameSize == 0) return ERAR_BAD_DATA;
  std::vector<char> name(nameSize);
  if (!ReadAt(volume.file, pos + kFileHeaderSize14, name.data(), nameSize)) return ERAR_EREAD;
  f.name.assign(name.data(), strnlen(name.data(), nameSize));
  if (f.name.empty()) return ERAR_BAD_DATA;
  f.method = static_cast<uint8_t>(kMethodStore + method);
  f.hostOs = RAR_OS_MSDOS;
  uint16_t entryFlags = 0;
  if (flags & kFile14SplitBefore) entryFlags |= kFileSplitBefore;
  if (flags & kFile14SplitAfter) entryFlags |= kFileSplitAfter;
  if (flags & kFile14Encrypted) entryFlags |= kFileEncrypted;
  // A solid archive's entries each continue the one before, the first excepted.
  if ((volume.mainFlags & kMainSolid) && pos != volume.firstHeaderPos) entryFlags |= kFileSolid;
  if (f.attributes & 0x10) entryFlags |= kFileDictMask;
  f.flags = entryFlags;
  f.dataPos = pos + headSize;
  if (f.packSize > volume.fileSize - f.dataPos) return ERAR_BAD_DATA;
  f.mtime = 0;
  volume.nextBlock = f.dataPos + f.packSize;
  header = std::move(f);
  return ERAR_SUCCESS;
}

// The checksum of RAR 1.3/1.4 entries: a 16-bit sum rotated left after
// every byte.
uint16_t UpdateChecksum14(uint16_t sum, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    sum = static_cast<uint16_t>(sum + data[i]);
    sum = static_cast<uint16_t>(sum << 1 | sum >> 15);
  }
  return sum;
}

}  // namespace unrar
