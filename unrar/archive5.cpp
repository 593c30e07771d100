// RAR 5 block structure: the signature, the main header, file headers with
// their extra records, service headers and the end of archive, one volume at
// a time. Every header is checked by its CRC-32 before any field is used.
#include <cstring>
#include <vector>

#include "common/little_endian.h"
#include "unrar/archive.h"
#include "unrar/build_features.h"
#include "unrar/crc32.h"
#include "unrar/crypto.h"
#include "unrar/text.h"
#include "unrar/unrar.h"

namespace unrar {
namespace {

constexpr size_t kSignatureSize = 8;
// Headers larger than this are damage, not data: the format caps them at 2 MB.
constexpr uint64_t kMaxHeaderSize = 0x200000;

enum HeaderType : uint64_t {
  kHeadMain = 1,
  kHeadFile = 2,
  kHeadService = 3,
  kHeadEncryption = 4,
  kHeadEnd = 5,
};

// Flags common to every header.
constexpr uint64_t kHeadExtra = 0x01;
constexpr uint64_t kHeadData = 0x02;
constexpr uint64_t kHeadSplitBefore = 0x08;
constexpr uint64_t kHeadSplitAfter = 0x10;

// Main header flags.
constexpr uint64_t kArcVolume = 0x01;
constexpr uint64_t kArcVolumeNumber = 0x02;
constexpr uint64_t kArcSolid = 0x04;

// File header flags.
constexpr uint64_t kFileIsDirectory = 0x01;
constexpr uint64_t kFileHasTime = 0x02;
constexpr uint64_t kFileHasCrc = 0x04;
constexpr uint64_t kFileSizeUnknown = 0x08;

// Extra record types of file headers.
constexpr uint64_t kExtraEncryption = 1;
constexpr uint64_t kExtraHash = 2;
constexpr uint64_t kExtraTime = 3;
constexpr uint64_t kExtraRedirection = 5;

// Time record flags.
constexpr uint64_t kTimeUnix = 0x01;
constexpr uint64_t kTimeMtime = 0x02;
constexpr uint64_t kTimeCtime = 0x04;
constexpr uint64_t kTimeAtime = 0x08;
constexpr uint64_t kTimeNanoseconds = 0x10;

constexpr uint64_t kUnixEpochIn1601 = 11644473600ULL;  // seconds from 1601 to 1970

// Reads the fields of one header's bytes; any read past the end marks it bad.
struct Fields {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  bool bad = false;

  uint64_t Vint() {
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 70; shift += 7) {
      if (pos >= size) break;
      const uint8_t b = p[pos++];
      value |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return value;
    }
    bad = true;
    return 0;
  }
  uint32_t U32() {
    if (pos > size || size - pos < 4) {
      bad = true;
      pos = size;
      return 0;
    }
    const uint8_t* q = p + pos;
    pos += 4;
    return le::Load32(q);
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | uint64_t{U32()} << 32;
  }
  // A run of bytes; null (and bad) when it does not fit.
  const uint8_t* Bytes(uint64_t n) {
    if (n > size - pos) {
      bad = true;
      pos = size;
      return nullptr;
    }
    const uint8_t* q = p + pos;
    pos += static_cast<size_t>(n);
    return q;
  }
};

bool ReadAt(OsFile& file, uint64_t pos, void* buffer, size_t size) {
  return OsSeek(file, pos) && OsRead(file, buffer, size) == static_cast<ptrdiff_t>(size);
}

// The length of a header's size field and the size it gives; false when the
// bytes there cannot start a header.
bool ParseSizeField(const uint8_t* p, size_t avail, uint64_t& headerSize, size_t& fieldSize) {
  Fields f{p, avail < 3 ? avail : 3};  // a header of at most 2 MB needs three bytes
  headerSize = f.Vint();
  fieldSize = f.pos;
  return !f.bad && headerSize >= 2 && headerSize <= kMaxHeaderSize;
}

uint64_t UnixToFileTime(uint64_t seconds, uint32_t nanoseconds) {
  return (seconds + kUnixEpochIn1601) * 10000000u + nanoseconds / 100;
}

void ParseTimeRecord(Fields& r, FileHeader& h) {
  const uint64_t flags = r.Vint();
  uint64_t* targets[3] = {&h.mtime, &h.ctime, &h.atime};
  const uint64_t present[3] = {kTimeMtime, kTimeCtime, kTimeAtime};
  uint64_t seconds[3] = {};
  for (int i = 0; i < 3; i++) {
    if (!(flags & present[i])) continue;
    if (flags & kTimeUnix) {
      seconds[i] = r.U32();
      *targets[i] = UnixToFileTime(seconds[i], 0);
    } else {
      *targets[i] = r.U64();
    }
  }
  if ((flags & kTimeUnix) && (flags & kTimeNanoseconds)) {
    for (int i = 0; i < 3; i++) {
      if (!(flags & present[i])) continue;
      const uint32_t ns = r.U32();
      if (ns < 1000000000u) *targets[i] = UnixToFileTime(seconds[i], ns);
    }
  }
}

// The cipher's parameters, as a file's encryption record and the archive
// encryption header give them: version 0 (AES-256), flags, the iteration
// count's logarithm, the salt, the IV (files only) and an optional check.
constexpr uint64_t kCryptHasCheck = 0x01;
constexpr uint64_t kCryptTweakedChecks = 0x02;
bool ParseCryptFields(Fields& r, EntryCrypt& c, bool withIv = true) {
  const uint64_t version = r.Vint();
  const uint64_t flags = r.Vint();
  const uint8_t* log2 = r.Bytes(1);
  const uint8_t* salt = r.Bytes(sizeof c.salt);
  const uint8_t* iv = withIv ? r.Bytes(sizeof c.iv) : nullptr;
  const uint8_t* check = (flags & kCryptHasCheck) ? r.Bytes(sizeof c.check) : nullptr;
  if (r.bad || version != 0 || *log2 > kMaxKdfLog2) return false;
  c.kdfLog2 = *log2;
  std::memcpy(c.salt, salt, sizeof c.salt);
  if (iv) std::memcpy(c.iv, iv, sizeof c.iv);
  // A check whose own checksum fails is not trusted to refuse a password.
  c.hasCheck = check && PasswordCheckSound(*reinterpret_cast<const uint8_t(*)[12]>(check));
  if (c.hasCheck) std::memcpy(c.check, check, sizeof c.check);
  c.tweakedChecks = (flags & kCryptTweakedChecks) != 0;
  return true;
}

void ParseExtraArea(const uint8_t* p, size_t size, FileHeader& h) {
  Fields area{p, size};
  while (area.pos < area.size && !area.bad) {
    const uint64_t recordSize = area.Vint();
    const uint8_t* record = area.Bytes(recordSize);
    if (!record) return;
    Fields r{record, static_cast<size_t>(recordSize)};
    const uint64_t type = r.Vint();
    if (r.bad) return;
    switch (type) {
      case kExtraEncryption:
        h.flags |= kFileEncrypted;
        h.hasSalt = true;
        if (!kHaveAes || !ParseCryptFields(r, h.crypt)) h.crypt.kdfLog2 = 0xFF;  // no key can be had
        break;
      case kExtraHash: {
        const uint64_t kind = r.Vint();
        const uint8_t* digest = r.Bytes(sizeof h.blake2);
        if (r.bad || kind != 0) break;  // 0: BLAKE2sp
        h.hasBlake2 = true;
        std::memcpy(h.blake2, digest, sizeof h.blake2);
        break;
      }
      case kExtraTime:
        ParseTimeRecord(r, h);
        break;
      case kExtraRedirection: {
        const uint64_t kind = r.Vint();
        const uint64_t flags = r.Vint();
        const uint64_t length = r.Vint();
        const uint8_t* name = r.Bytes(length);
        if (r.bad || kind == kRedirNone || kind > kRedirFileCopy) break;
        h.redirType = static_cast<uint8_t>(kind);
        h.redirToDirectory = (flags & 1) != 0;
        h.redirTarget.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(length));
        break;
      }
      default:
        break;  // versions, owners: not needed to read the entry
    }
  }
}

// The DOS date and time (local time) of a time as 100 ns units since 1601.
uint32_t DosTimeOf(uint64_t fileTime) {
  if (fileTime == 0) return 0;
  const int64_t seconds =
      static_cast<int64_t>(fileTime / 10000000u) - static_cast<int64_t>(kUnixEpochIn1601);
  uint32_t dos = 0;
  return OsUnixToDosTime(seconds, dos) ? dos : 0;
}

// Fills h from a file or service header's type-specific fields and extra area.
bool ParseFileFields(Fields& f, uint64_t headFlags, const uint8_t* extra, size_t extraSize,
                     FileHeader& h) {
  const uint64_t fileFlags = f.Vint();
  h.unpSize = f.Vint();
  const uint64_t attributes = f.Vint();
  h.attributes = static_cast<uint32_t>(attributes);
  uint32_t mtime = 0;
  if (fileFlags & kFileHasTime) mtime = f.U32();
  h.hasCrc = (fileFlags & kFileHasCrc) != 0;
  h.unpSizeUnknown = (fileFlags & kFileSizeUnknown) != 0;
  if (h.hasCrc) h.crc = f.U32();
  const uint64_t compression = f.Vint();
  const uint64_t hostOs = f.Vint();
  const uint64_t nameSize = f.Vint();
  const uint8_t* name = f.Bytes(nameSize);
  if (f.bad || nameSize == 0) return false;
  h.name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(nameSize));
  h.nameIsUtf8 = true;
  h.wideName = Utf8ToWide(h.name);

  const unsigned algorithm = compression & 0x3F;
  const unsigned method = (compression >> 7) & 7;
  const unsigned dictionaryCode = (compression >> 10) & 0x1F;
  h.unpVer = algorithm == 0 ? kUnpackVersion5 : kUnpackVersion7;
  h.method = static_cast<uint8_t>(kMethodStore + (method <= 5 ? method : 5));
  h.hostOs = hostOs == 1 ? RAR_OS_UNIX : RAR_OS_WIN32;
  h.dictionary = dictionaryCode < 15 ? 0x20000u << dictionaryCode : 0x80000000u;

  uint16_t flags = 0;
  if (headFlags & kHeadSplitBefore) flags |= kFileSplitBefore;
  if (headFlags & kHeadSplitAfter) flags |= kFileSplitAfter;
  if (compression & 0x40) flags |= kFileSolid;
  if (fileFlags & kFileIsDirectory) {
    flags |= kFileDictMask;
  } else {
    // The old dictionary field, as near as its seven sizes allow.
    const unsigned code = dictionaryCode + 1 < 6 ? dictionaryCode + 1 : 6;
    flags |= static_cast<uint16_t>(code << rar_block::kDictionaryShift);
  }
  h.flags = flags;
  if (mtime != 0) h.mtime = UnixToFileTime(mtime, 0);
  if (extraSize > 0) ParseExtraArea(extra, extraSize, h);
  h.fileTime = DosTimeOf(h.mtime);
  return true;
}

// The whole header at pos (CRC, size field, fields), deciphered when the
// volume's headers are, its CRC checked; diskSize is what it takes in the
// volume.
int ReadBlock5(Volume& volume, uint64_t pos, std::vector<uint8_t>& block, size_t& fieldSize, uint64_t& headerSize,
               uint64_t& diskSize) {
  if (kHaveAes && volume.encryptedHeaders) {
    if (const int rc = ReadEncryptedBlock50(volume, pos, block, diskSize); rc != ERAR_SUCCESS) return rc;
    if (!ParseSizeField(block.data() + 4, block.size() - 4, headerSize, fieldSize)) return ERAR_BAD_DATA;
  } else {
    uint8_t fixed[4 + 3] = {};
    const size_t avail = static_cast<size_t>(volume.fileSize - pos < sizeof fixed ? volume.fileSize - pos : sizeof fixed);
    if (avail < 6) return ERAR_BAD_DATA;  // cut short
    if (!ReadAt(volume.file, pos, fixed, avail)) return ERAR_EREAD;
    if (!ParseSizeField(fixed + 4, avail - 4, headerSize, fieldSize)) return ERAR_BAD_DATA;
    const uint64_t total = 4 + fieldSize + headerSize;
    if (total > volume.fileSize - pos) return ERAR_BAD_DATA;
    block.resize(static_cast<size_t>(total));
    if (!ReadAt(volume.file, pos, block.data(), block.size())) return ERAR_EREAD;
    diskSize = total;
  }
  const uint32_t stored = le::Load32(block.data());
  if (~Crc32Update(0xFFFFFFFFu, block.data() + 4, block.size() - 4) != stored) return ERAR_BAD_DATA;
  return ERAR_SUCCESS;
}

// The main header at the volume's next block.
int ReadMainHeader5(Volume& volume) {
  std::vector<uint8_t> block;
  size_t fieldSize = 0;
  uint64_t headerSize = 0, diskSize = 0;
  const uint64_t pos = volume.nextBlock;
  if (pos >= volume.fileSize) return ERAR_BAD_ARCHIVE;
  if (const int rc = ReadBlock5(volume, pos, block, fieldSize, headerSize, diskSize); rc != ERAR_SUCCESS) return rc;
  Fields f{block.data() + 4 + fieldSize, static_cast<size_t>(headerSize)};
  if (f.Vint() != kHeadMain) return ERAR_BAD_ARCHIVE;
  const uint64_t headFlags = f.Vint();
  if (headFlags & kHeadExtra) f.Vint();
  if (headFlags & kHeadData) f.Vint();
  const uint64_t arcFlags = f.Vint();
  uint64_t volumeNumber = 0;
  if (arcFlags & kArcVolumeNumber) volumeNumber = f.Vint();
  if (f.bad) return ERAR_BAD_DATA;
  uint16_t flags = 0;
  if (arcFlags & kArcVolume) flags |= kMainVolume | kMainNewNaming;
  if ((arcFlags & kArcVolume) && volumeNumber == 0) flags |= kMainFirstVolume;
  if (arcFlags & kArcSolid) flags |= kMainSolid;
  volume.mainFlags = flags;
  volume.nextBlock = pos + diskSize;
  volume.mainPending = false;
  return ERAR_SUCCESS;
}

}  // namespace

bool IsRar5MainAt(const uint8_t* data, size_t size) {
  // The caller has found the signature (never spelt out here: the
  // self-extracting program links this code).
  if (size < kSignatureSize + 4) return false;
  const uint8_t* h = data + kSignatureSize;
  const size_t avail = size - kSignatureSize - 4;
  uint64_t headerSize = 0;
  size_t fieldSize = 0;
  if (!ParseSizeField(h + 4, avail, headerSize, fieldSize) || fieldSize + headerSize > avail)
    return false;
  Fields f{h + 4 + fieldSize, static_cast<size_t>(headerSize)};
  const uint64_t type = f.Vint();
  if (type != kHeadMain && type != kHeadEncryption) return false;
  const uint32_t stored = le::Load32(h);
  return ~Crc32Update(0xFFFFFFFFu, h + 4, fieldSize + static_cast<size_t>(headerSize)) == stored;
}

int OpenVolume5(Volume& volume, uint64_t markerPos) {
  volume.rar5 = true;
  volume.markerPos = markerPos;
  volume.nextBlock = markerPos + kSignatureSize;
  volume.firstHeaderPos = volume.nextBlock;
  // An archive encryption header first: every header after it is
  // enciphered, the main header too.
  std::vector<uint8_t> block;
  size_t fieldSize = 0;
  uint64_t headerSize = 0, diskSize = 0;
  if (const int rc = ReadBlock5(volume, volume.nextBlock, block, fieldSize, headerSize, diskSize); rc != ERAR_SUCCESS)
    return rc;
  Fields f{block.data() + 4 + fieldSize, static_cast<size_t>(headerSize)};
  if (f.Vint() == kHeadEncryption) {
    const uint64_t headFlags = f.Vint();
    if (headFlags & kHeadExtra) f.Vint();
    if (headFlags & kHeadData) f.Vint();
    if (!kHaveAes || !HaveCrypto() || !ParseCryptFields(f, volume.headerCrypt, false)) return ERAR_UNKNOWN_FORMAT;
    volume.encryptedHeaders = true;
    volume.nextBlock += diskSize;
    volume.firstHeaderPos = volume.nextBlock;
    // Without a password yet, the main header is read with the first entry's.
    std::string password;
    if (!volume.password.get || !volume.password.get(volume.password.opaque, password)) {
      volume.mainPending = true;
      return ERAR_SUCCESS;
    }
  }
  return ReadMainHeader5(volume);
}

int ReadCommentHeader5(Volume& volume, FileHeader& header) {
  if (volume.encryptedHeaders) return ERAR_END_ARCHIVE;
  const uint64_t pos = volume.nextBlock;
  if (pos >= volume.fileSize) return ERAR_END_ARCHIVE;
  std::vector<uint8_t> block;
  uint64_t headerSize = 0, total = 0;
  size_t fieldSize = 0;
  if (const int rc = ReadBlock5(volume, pos, block, fieldSize, headerSize, total); rc != ERAR_SUCCESS) return rc;
  Fields f{block.data() + 4 + fieldSize, static_cast<size_t>(headerSize)};
  const uint64_t type = f.Vint();
  const uint64_t headFlags = f.Vint();
  const uint64_t extraSize = (headFlags & kHeadExtra) ? f.Vint() : 0;
  const uint64_t dataSize = (headFlags & kHeadData) ? f.Vint() : 0;
  if (f.bad || extraSize > headerSize - f.pos || type != kHeadService) return ERAR_END_ARCHIVE;
  const uint64_t dataPos = pos + total;
  if (dataSize > volume.fileSize - dataPos) return ERAR_BAD_DATA;
  FileHeader h;
  const size_t fixedEnd = f.size - static_cast<size_t>(extraSize);
  Fields fields{f.p, fixedEnd, f.pos};
  if (!ParseFileFields(fields, headFlags, f.p + fixedEnd, static_cast<size_t>(extraSize), h)) return ERAR_BAD_DATA;
  if (h.name != "CMT") return ERAR_END_ARCHIVE;
  h.packSize = dataSize;
  h.dataPos = dataPos;
  volume.nextBlock = dataPos + dataSize;
  header = std::move(h);
  return ERAR_SUCCESS;
}

int ReadNextFileHeader5(Volume& volume, FileHeader& header) {
  if (volume.mainPending) {
    if (const int rc = ReadMainHeader5(volume); rc != ERAR_SUCCESS) return rc;
  }
  std::vector<uint8_t> block;
  for (;;) {
    const uint64_t pos = volume.nextBlock;
    if (volume.endReached || pos >= volume.fileSize) {
      volume.endReached = true;
      return ERAR_END_ARCHIVE;
    }
    uint64_t headerSize = 0, total = 0;
    size_t fieldSize = 0;
    if (const int rc = ReadBlock5(volume, pos, block, fieldSize, headerSize, total); rc != ERAR_SUCCESS) return rc;

    Fields f{block.data() + 4 + fieldSize, static_cast<size_t>(headerSize)};
    const uint64_t type = f.Vint();
    const uint64_t headFlags = f.Vint();
    const uint64_t extraSize = (headFlags & kHeadExtra) ? f.Vint() : 0;
    const uint64_t dataSize = (headFlags & kHeadData) ? f.Vint() : 0;
    if (f.bad || extraSize > headerSize - f.pos) return ERAR_BAD_DATA;
    const uint64_t dataPos = pos + total;
    if (dataSize > UINT64_MAX - dataPos) return ERAR_BAD_DATA;

    switch (type) {
      case kHeadFile: {
        FileHeader h;
        // The fields before the extra area; the extra area is read from
        // its own place at the end of the header.
        const size_t fixedEnd = f.size - static_cast<size_t>(extraSize);
        Fields fields{f.p, fixedEnd, f.pos};
        if (!ParseFileFields(fields, headFlags, f.p + fixedEnd, static_cast<size_t>(extraSize), h))
          return ERAR_BAD_DATA;
        h.packSize = dataSize;
        h.dataPos = dataPos;
        volume.nextBlock = dataPos + dataSize;
        header = std::move(h);
        return ERAR_SUCCESS;
      }
      case kHeadEnd: {
        const uint64_t endFlags = f.Vint();
        volume.endReached = true;
        volume.sawEndBlock = true;
        volume.endFlags = (endFlags & 1) ? kEndNextVolume : 0;
        return ERAR_END_ARCHIVE;
      }
      case kHeadMain:
      case kHeadEncryption:
        return ERAR_BAD_DATA;  // only ever at the start of a volume
      default:
        // Service headers (comments, recovery data, streams) and blocks of
        // later versions: passed over with their data.
        volume.nextBlock = dataPos + dataSize;
        break;
    }
  }
}

}  // namespace unrar
