#include "unrar/archive.h"

#include <cstring>

#include "common/little_endian.h"
#include "unrar/build_features.h"
#include "unrar/crc32.h"
#include "unrar/text.h"
#include "unrar/unrar.h"

namespace unrar {
namespace {

// The markers are compared byte by byte and never spelt out as one constant:
// a program that links this library (the self-extracting stub) must not look
// like an archive itself to readers that take the first marker they meet.
// Answers 4 for a RAR 1.5-4.x marker at p, 5 for a RAR 5 one, else 0.
int MarkerKindAt(const uint8_t* p, size_t available) {
  if (available < 7 || p[0] != 0x52 || p[1] != 0x61 || p[2] != 0x72 || p[3] != 0x21 || p[4] != 0x1A ||
      p[5] != 0x07)
    return 0;
  if (p[6] == 0x00) return 4;
  return p[6] == 0x01 && available >= 8 && p[7] == 0x00 ? 5 : 0;
}
// A program stub in front of the archive is searched this far.
constexpr size_t kStubSearchLimit = rar_block::kStubSearchLimit;
constexpr size_t kMainHeaderMinSize = 13;
constexpr size_t kFileHeaderMinSize = 32;
constexpr size_t kCommentHeaderSize = 13;

bool ReadAt(OsFile& file, uint64_t pos, void* buffer, size_t size) {
  return OsSeek(file, pos) && OsRead(file, buffer, size) == static_cast<ptrdiff_t>(size);
}

// A header's own checksum: over everything after the CRC field. The main
// header's covers only its first 11 bytes when it carries an old-style
// comment; both forms are accepted for it.
bool MainHeaderCrcOk(const uint8_t* h, size_t size) {
  const uint16_t stored = le::Load16(h);
  return HeaderCrc16(h + 2, 11) == stored || HeaderCrc16(h + 2, size - 2) == stored;
}

// Comment block inside a main or entry header.
bool ParseEmbeddedComment(const uint8_t* p, size_t size, EmbeddedComment& comment) {
  if (size < kCommentHeaderSize || p[2] != kBlockComment) return false;
  const size_t headSize = le::Load16(p + 5);
  if (headSize < kCommentHeaderSize || headSize > size) return false;
  comment.present = true;
  comment.unpSize = le::Load16(p + 7);
  comment.unpVer = p[9];
  comment.method = p[10];
  comment.crc = le::Load16(p + 11);
  comment.packed.assign(p + kCommentHeaderSize, p + headSize);
  return true;
}

uint64_t DosToFileTime(uint32_t dosTime) {
  int64_t seconds = 0;
  if (!OsDosTimeToUnix(dosTime, seconds)) return 0;
  // 100 ns units since 1601.
  return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000u;
}

// Extended times: a flags word, then per time (modification, creation,
// access, archiving) an optional DOS time and up to 3 bytes of fraction.
void ParseExtendedTimes(const uint8_t* p, size_t size, FileHeader& h) {
  if (size < 2) return;
  const unsigned flags = le::Load16(p);
  size_t pos = 2;
  uint64_t* targets[4] = {&h.mtime, &h.ctime, &h.atime, nullptr};
  for (unsigned i = 0; i < 4; i++) {
    const unsigned mode = (flags >> ((3 - i) * 4)) & 0x0F;
    if ((mode & 8) == 0) continue;
    uint32_t dos = h.fileTime;
    if (i != 0) {
      if (pos + 4 > size) return;
      dos = le::Load32(p + pos);
      pos += 4;
    }
    const unsigned count = mode & 3;
    if (pos + count > size) return;
    uint32_t fraction = 0;
    for (unsigned j = 0; j < count; j++) fraction |= uint32_t{p[pos + j]} << ((j + 3 - count) * 8);
    pos += count;
    uint64_t t = DosToFileTime(dos);
    if (t != 0) t += (mode & 4 ? 10000000u : 0u) + fraction;
    if (targets[i]) *targets[i] = t;
  }
}

// Continues a header checksum over SIZE bytes of the file from POS.
bool CrcOverFile(OsFile& file, uint64_t pos, uint64_t size, uint32_t& crc) {
  if (!OsSeek(file, pos)) return false;
  uint8_t buffer[0x4000];
  while (size > 0) {
    const size_t want = size < sizeof buffer ? static_cast<size_t>(size) : sizeof buffer;
    if (OsRead(file, buffer, want) != static_cast<ptrdiff_t>(want)) return false;
    crc = Crc32Update(crc, buffer, want);
    size -= want;
  }
  return true;
}

// Bytes of an entry header before an embedded comment: the comment has a
// checksum of its own and the header's covers only what precedes it.
size_t FileHeaderSizeBeforeComment(const uint8_t* h, size_t size) {
  size_t n = kFileHeaderMinSize + le::Load16(h + 26);
  if (le::Load16(h + 3) & kFileLarge) n += 8;
  return n <= size ? n : size;
}

}  // namespace

bool FileHeader::IsDirectory() const {
  if ((flags & kFileDictMask) == kFileDictMask) return true;
  if (hostOs == RAR_OS_UNIX) return (attributes & 0xF000) == 0x4000;
  if (hostOs <= RAR_OS_WIN32) return (attributes & 0x10) != 0;
  return false;
}

uint32_t FileHeader::DictionarySize() const {
  if (dictionary != 0) return dictionary;
  return rar_block::DictionaryKbOfField(flags) * 1024u;
}

std::wstring DecodeUnicodeName(const std::string& narrow, const uint8_t* packed, size_t size) {
  std::wstring out;
  if (size == 0) return out;
  size_t pos = 0;
  const unsigned high = packed[pos++];
  unsigned flags = 0, flagBits = 0;
  constexpr size_t kMaxChars = RAR_NAME_CAPACITY - 1;
  auto narrowAt = [&](size_t i) -> unsigned {
    return i < narrow.size() ? static_cast<unsigned char>(narrow[i]) : 0;
  };
  while (pos < size && out.size() < kMaxChars) {
    if (flagBits == 0) {
      flags = packed[pos++];
      flagBits = 8;
      if (pos >= size) break;
    }
    const unsigned mode = (flags >> 6) & 3;
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
    switch (mode) {
      case 0:
        out.push_back(static_cast<wchar_t>(packed[pos++]));
        break;
      case 1:
        out.push_back(static_cast<wchar_t>(packed[pos++] | high << 8));
        break;
      case 2:
        if (pos + 2 > size) return out;
        out.push_back(static_cast<wchar_t>(packed[pos] | packed[pos + 1] << 8));
        pos += 2;
        break;
      case 3: {
        const unsigned l = packed[pos++];
        if (l & 0x80) {
          if (pos >= size) return out;
          const unsigned correction = packed[pos++];
          for (unsigned n = (l & 0x7F) + 2; n > 0 && out.size() < kMaxChars; n--) {
            if (out.size() >= narrow.size()) return out;
            out.push_back(static_cast<wchar_t>(((narrowAt(out.size()) + correction) & 0xFF) |
                                               high << 8));
          }
        } else {
          for (unsigned n = l + 2; n > 0 && out.size() < kMaxChars; n--) {
            if (out.size() >= narrow.size()) return out;
            out.push_back(static_cast<wchar_t>(narrowAt(out.size())));
          }
        }
        break;
      }
    }
  }
  return out;
}

bool ParseFileHeader(const uint8_t* h, size_t size, FileHeader& out) {
  if (size < kFileHeaderMinSize) return false;
  FileHeader f;
  f.flags = le::Load16(h + 3);
  f.packSize = le::Load32(h + 7);
  f.unpSize = le::Load32(h + 11);
  f.hostOs = h[15];
  f.crc = le::Load32(h + 16);
  f.fileTime = le::Load32(h + 20);
  f.unpVer = h[24];
  f.method = h[25];
  const size_t nameSize = le::Load16(h + 26);
  f.attributes = le::Load32(h + 28);
  size_t pos = kFileHeaderMinSize;
  if (f.flags & kFileLarge) {
    if (pos + 8 > size) return false;
    f.packSize |= uint64_t{le::Load32(h + pos)} << 32;
    f.unpSize |= uint64_t{le::Load32(h + pos + 4)} << 32;
    pos += 8;
  }
  if (pos + nameSize > size) return false;
  const char* name = reinterpret_cast<const char*>(h + pos);
  if (f.flags & kFileUnicode) {
    const void* zero = std::memchr(name, 0, nameSize);
    if (zero) {
      const size_t narrowSize = static_cast<size_t>(static_cast<const char*>(zero) - name);
      f.name.assign(name, narrowSize);
      f.wideName = DecodeUnicodeName(f.name, h + pos + narrowSize + 1, nameSize - narrowSize - 1);
    } else {
      f.name.assign(name, nameSize);
      f.nameIsUtf8 = true;
      f.wideName = Utf8ToWide(f.name);
    }
  } else {
    f.name.assign(name, strnlen(name, nameSize));
  }
  pos += nameSize;
  if (f.flags & kFileSalt) {
    if (pos + kSaltSize29 > size) return false;
    f.hasSalt = true;
    std::memcpy(f.crypt.salt, h + pos, kSaltSize29);
    pos += kSaltSize29;
  }
  f.mtime = DosToFileTime(f.fileTime);
  if (f.flags & kFileExtTime) ParseExtendedTimes(h + pos, size - pos, f);
  // RAR 1.5/2.x put an entry's comment right after its name.
  if ((f.flags & kFileComment) && !(f.flags & (kFileSalt | kFileExtTime)))
    ParseEmbeddedComment(h + pos, size - pos, f.comment);
  out = std::move(f);
  return true;
}

int OpenVolume(Volume& volume, const std::string& name) {
  CloseVolume(volume);
  const HeaderPassword password = volume.password;
  volume = Volume{};
  volume.password = password;
  volume.name = name;
  if (!OsOpenRead(volume.file, OsSystemPath(name))) return ERAR_EOPEN;
  if (!OsSize(volume.file, volume.fileSize)) return ERAR_EREAD;

  // The marker at the start, or behind a program stub.
  const size_t window = static_cast<size_t>(
      volume.fileSize < kStubSearchLimit + 32 ? volume.fileSize : kStubSearchLimit + 32);
  std::vector<uint8_t> head(window);
  if (!ReadAt(volume.file, 0, head.data(), window)) return ERAR_EREAD;
  if (kHaveAes && IsRar14MainAt(head.data(), window)) return OpenVolume14(volume, 0);
  bool found = false, sawRar5 = false, sawMarker = false;
  for (size_t i = 0; i + 7 + kMainHeaderMinSize <= window && i <= kStubSearchLimit; i++) {
    if (head[i] != 0x52) continue;
    const int kind = MarkerKindAt(&head[i], window - i);
    if (kind != 4) {
      if (kind == 5) {
        sawRar5 = true;
        if (IsRar5MainAt(&head[i], window - i)) return OpenVolume5(volume, i);
      }
      continue;
    }
    if (i == 0) sawMarker = true;
    const uint8_t* m = &head[i + 7];
    const size_t headSize = le::Load16(m + 5);
    if (m[2] != kBlockMain || headSize < kMainHeaderMinSize) continue;
    if (HeaderCrc16(m + 2, 11) != le::Load16(m) && (i + 7 + headSize > window || !MainHeaderCrcOk(m, headSize)))
      continue;
    volume.markerPos = i;
    found = true;
    break;
  }
  // A marker at the start without a usable main header is a damaged archive.
  if (!found) return sawRar5 ? ERAR_UNKNOWN_FORMAT : sawMarker ? ERAR_BAD_DATA : ERAR_BAD_ARCHIVE;

  const uint64_t mainPos = volume.markerPos + 7;
  uint8_t fixed[7];
  if (!ReadAt(volume.file, mainPos, fixed, 7)) return ERAR_EREAD;
  const size_t headSize = le::Load16(fixed + 5);
  if (mainPos + headSize > volume.fileSize) return ERAR_BAD_DATA;
  std::vector<uint8_t> main(headSize);
  if (!ReadAt(volume.file, mainPos, main.data(), headSize)) return ERAR_EREAD;
  if (!MainHeaderCrcOk(main.data(), headSize)) return ERAR_BAD_DATA;
  volume.mainFlags = le::Load16(main.data() + 3);
  // Enciphered headers: every block after this one (header_crypt.cpp).
  volume.encryptedHeaders = (volume.mainFlags & kMainEncryptedHeaders) != 0;
  if (volume.mainFlags & kMainComment)
    ParseEmbeddedComment(main.data() + kMainHeaderMinSize, headSize - kMainHeaderMinSize,
                         volume.mainComment);
  volume.nextBlock = mainPos + headSize;
  volume.firstHeaderPos = volume.nextBlock;
  uint8_t first[7];
  if (volume.nextBlock + 7 <= volume.fileSize) {
    // A read that fails here is the archive's failure, as it would be a block later.
    if (!ReadAt(volume.file, volume.nextBlock, first, 7)) return ERAR_EREAD;
    const size_t firstSize = le::Load16(first + 5);
    if (firstSize >= 7 && volume.nextBlock + firstSize <= volume.fileSize) {
      volume.firstBlock.resize(firstSize);
      if (!ReadAt(volume.file, volume.nextBlock, volume.firstBlock.data(), firstSize)) return ERAR_EREAD;
    }
  }
  return ERAR_SUCCESS;
}

void CloseVolume(Volume& volume) { OsClose(volume.file); }

namespace {

// The whole block at the volume's next position, deciphered, and the size it
// takes there; ERAR_END_ARCHIVE past the last one. Bytes after the last
// block that cannot hold a header are a header cut short, not the end.
int ReadBlock(Volume& volume, std::vector<uint8_t>& block, uint64_t& diskSize) {
  const uint64_t pos = volume.nextBlock;
  if (!volume.endReached && pos < volume.fileSize && pos + 7 > volume.fileSize) return ERAR_BAD_DATA;
  // The last entry's data runs past the end: the file was cut there.
  if (!volume.endReached && pos > volume.fileSize) return ERAR_BAD_DATA;
  if (volume.endReached || pos + 7 > volume.fileSize) {
    volume.endReached = true;
    return ERAR_END_ARCHIVE;
  }
  if (kHaveAes && volume.encryptedHeaders) return ReadEncryptedBlock29(volume, pos, block, diskSize);
  uint8_t fixed[7];
  if (!ReadAt(volume.file, pos, fixed, 7)) return ERAR_EREAD;
  const size_t headSize = le::Load16(fixed + 5);
  if (headSize < 7) return ERAR_BAD_DATA;
  if (pos + headSize > volume.fileSize) return ERAR_BAD_DATA;  // cut short
  block.resize(headSize);
  if (!ReadAt(volume.file, pos, block.data(), headSize)) return ERAR_EREAD;
  diskSize = headSize;
  return ERAR_SUCCESS;
}

// A file or service header at pos; the volume moves past its data.
int ReadEntryBlock(Volume& volume, uint64_t pos, uint64_t diskSize, const std::vector<uint8_t>& block, bool crcOk,
                   FileHeader& f) {
  const uint8_t* h = block.data();
  const size_t headSize = block.size();
  if (headSize < kFileHeaderMinSize) return ERAR_BAD_DATA;
  const bool commentCrcOk = (le::Load16(h + 3) & kFileComment) &&
                            HeaderCrc16(h + 2, FileHeaderSizeBeforeComment(h, headSize) - 2) == le::Load16(h);
  if (!crcOk && !commentCrcOk) return ERAR_BAD_DATA;
  if (!ParseFileHeader(h, headSize, f)) return ERAR_BAD_DATA;
  f.dataPos = pos + diskSize;
  // A file larger than the whole volume stays listable (reading its data
  // fails cleanly); a service block is skipped, so it must fit.
  if (f.packSize > volume.fileSize && h[2] == kBlockService) return ERAR_BAD_DATA;
  if (f.dataPos + f.packSize < f.dataPos) return ERAR_BAD_DATA;
  volume.nextBlock = f.dataPos + f.packSize;
  return ERAR_SUCCESS;
}

// The size of the data after any other block; false when its header is too
// short to say it. Any block, known or not, carries data exactly when it
// says so.
bool OtherBlockDataSize(const std::vector<uint8_t>& block, uint64_t& dataSize) {
  const uint8_t type = block[2];
  const bool hasData = type == kBlockSub || type == kBlockRecovery || (le::Load16(block.data() + 3) & kLongBlock);
  dataSize = 0;
  if (!hasData) return true;
  if (block.size() < 11) return false;
  dataSize = le::Load32(block.data() + 7);
  return true;
}

// Sub-blocks' checksums also cover their data.
bool SubBlockCrcOk(Volume& volume, uint64_t pos, const std::vector<uint8_t>& block, uint64_t dataSize) {
  const size_t headSize = block.size();
  uint32_t crc = Crc32Update(0xFFFFFFFFu, block.data() + 2, headSize - 2);
  return block[2] == kBlockSub && pos + headSize + dataSize <= volume.fileSize &&
         CrcOverFile(volume.file, pos + headSize, dataSize, crc) && static_cast<uint16_t>(~crc) == le::Load16(block.data());
}

}  // namespace

int ReadCommentHeader(Volume& volume, FileHeader& header) {
  if (volume.rar5) return ReadCommentHeader5(volume, header);
  if (volume.rar14 || volume.encryptedHeaders) return ERAR_END_ARCHIVE;
  std::vector<uint8_t> block;
  const uint64_t pos = volume.nextBlock;
  uint64_t diskSize = 0;
  if (const int rc = ReadBlock(volume, block, diskSize); rc != ERAR_SUCCESS) return rc;
  if (block[2] != kBlockService) return ERAR_END_ARCHIVE;
  const bool crcOk = HeaderCrc16(block.data() + 2, block.size() - 2) == le::Load16(block.data());
  FileHeader f;
  if (const int rc = ReadEntryBlock(volume, pos, diskSize, block, crcOk, f); rc != ERAR_SUCCESS) return rc;
  if (f.name != "CMT") return ERAR_END_ARCHIVE;
  header = std::move(f);
  return ERAR_SUCCESS;
}

namespace {

int ReadNextBlockHeader15(Volume& volume, FileHeader& header);

#ifndef UNRAR_BUILT_IN
// Whether a block header of RAR 1.5-4.x checks at p (of n bytes read there).
bool HeaderChecksAt(const uint8_t* p, size_t n) {
  if (n < 7) return false;
  const uint8_t type = p[2];
  const size_t headSize = le::Load16(p + 5);
  if (type < kBlockFile || type > kBlockEnd || headSize < 7 || headSize > n) return false;
  const uint16_t stored = le::Load16(p);
  if (type == kBlockFile || type == kBlockService) {
    // A 16-bit check alone passes by chance once in 65536 positions of the
    // damaged bytes: the fields must also make sense.
    const size_t nameSize = le::Load16(p + 26);
    if (headSize < kFileHeaderMinSize + nameSize || nameSize == 0 || p[15] > 5 || p[24] < 10 || p[24] > 36 ||
        p[25] < 0x30 || p[25] > 0x35)
      return false;
    return HeaderCrc16(p + 2, headSize - 2) == stored ||
           HeaderCrc16(p + 2, FileHeaderSizeBeforeComment(p, headSize) - 2) == stored;
  }
  return headSize <= 1024 && HeaderCrc16(p + 2, headSize - 2) == stored;
}

// After a header that does not check: the volume goes on at the next
// position where one does (the end when there is none), so that a reader
// can continue past the damage.
void SkipToNextHeader(Volume& volume, uint64_t damagedAt) {
  constexpr size_t kWindow = 0x20000;
  constexpr size_t kLongestHeader = 0x10000;
  std::vector<uint8_t> buffer(kWindow + kLongestHeader);
  for (uint64_t at = damagedAt + 1; at + 7 <= volume.fileSize; at += kWindow) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), volume.fileSize - at));
    if (!ReadAt(volume.file, at, buffer.data(), want)) break;
    const size_t scan = std::min(want, kWindow);
    for (size_t i = 0; i < scan; i++) {
      if (!HeaderChecksAt(buffer.data() + i, want - i)) continue;
      volume.nextBlock = at + i;
      return;
    }
  }
  volume.endReached = true;
}
#endif

}  // namespace

int ReadNextFileHeader(Volume& volume, FileHeader& header) {
#ifdef UNRAR_BUILT_IN
  if (volume.rar5) return ReadNextFileHeader5(volume, header);
  if (volume.rar14) return ReadNextFileHeader14(volume, header);
  return ReadNextBlockHeader15(volume, header);
#else
  const int rc = volume.rar5    ? ReadNextFileHeader5(volume, header)
                 : volume.rar14 ? ReadNextFileHeader14(volume, header)
                                : ReadNextBlockHeader15(volume, header);
  // The headers of RAR 1.5-4.x are found again past damage; of the other
  // forms they end there.
  if (rc == ERAR_BAD_DATA) {
    if (volume.rar5 || volume.rar14 || volume.encryptedHeaders)
      volume.endReached = true;
    else
      SkipToNextHeader(volume, volume.nextBlock);
  }
  return rc;
#endif
}

namespace {

int ReadNextBlockHeader15(Volume& volume, FileHeader& header) {
  std::vector<uint8_t> block;
  for (;;) {
    const uint64_t pos = volume.nextBlock;
    uint64_t diskSize = 0;
    if (const int rc = ReadBlock(volume, block, diskSize); rc != ERAR_SUCCESS) return rc;
    const uint8_t type = block[2];
    const bool crcOk = HeaderCrc16(block.data() + 2, block.size() - 2) == le::Load16(block.data());
    if (type == kBlockFile || type == kBlockService) {
      FileHeader f;
      if (const int rc = ReadEntryBlock(volume, pos, diskSize, block, crcOk, f); rc != ERAR_SUCCESS) return rc;
      if (type == kBlockService) continue;
      header = std::move(f);
      return ERAR_SUCCESS;
    }
    if (type == kBlockEnd) {
      if (!crcOk) return ERAR_BAD_DATA;
      volume.endReached = true;
      volume.sawEndBlock = true;
      volume.endFlags = le::Load16(block.data() + 3);
      return ERAR_END_ARCHIVE;
    }
    uint64_t dataSize = 0;
    if (!OtherBlockDataSize(block, dataSize)) return ERAR_BAD_DATA;
    if (!crcOk && (volume.encryptedHeaders || !SubBlockCrcOk(volume, pos, block, dataSize))) return ERAR_BAD_DATA;
    volume.nextBlock = pos + diskSize + dataSize;
  }
}

}  // namespace

std::string NextVolumeName(const std::string& name, bool newNaming) {
  const size_t slash = name.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < base) dot = name.size();

  // Increments the decimal number in name[first, last), keeping its width
  // unless it overflows.
  auto increment = [](std::string s, size_t first, size_t last) {
    size_t i = last;
    while (i > first) {
      i--;
      if (s[i] != '9') {
        s[i]++;
        return s;
      }
      s[i] = '0';
    }
    return s.substr(0, first) + "1" + s.substr(first);
  };

  if (newNaming) {
    // name.partN.rar: the digits right before the extension.
    size_t end = dot;
    size_t start = end;
    while (start > base && name[start - 1] >= '0' && name[start - 1] <= '9') start--;
    if (start < end) return increment(name, start, end);
  }
  // Old naming: .rar, .r00 … .r99, .s00 …
  const std::string ext = dot < name.size() ? name.substr(dot + 1) : "";
  if (ext.size() != 3 || !(ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' && ext[2] <= '9')) {
    const bool upper = !ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z';
    return name.substr(0, dot) + (upper ? ".R00" : ".r00");
  }
  std::string next = name;
  const size_t e = dot + 1;
  if (ext[1] == '9' && ext[2] == '9') {
    if (ext[0] >= '0' && ext[0] <= '9') return increment(name, e, name.size());
    next[e] = static_cast<char>(next[e] + 1);
    next[e + 1] = next[e + 2] = '0';
    return next;
  }
  return increment(next, e + 1, e + 3);
}

}  // namespace unrar
