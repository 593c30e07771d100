/*
 * Builds the byte form of RAR 5 blocks by appending to a caller's vector; nothing here writes to a
 * file or keeps state between calls. Each header is first gathered as a body of variable-length
 * numbers and raw bytes, then AppendBlock puts its size and CRC-32 in front, so a body has to be
 * complete before it is wrapped. A file header gathers its extra records before its body, because
 * the body states their total size ahead of the name, while the records themselves come last.
 */
#include "format/rar5_headers.h"

#include <algorithm>

#include "common/little_endian.h"
#include "common/checksum.h"

namespace {

constexpr uint64_t kHeadMain = 1;
constexpr uint64_t kHeadFile = 2;
constexpr uint64_t kHeadEnd = 5;
constexpr uint64_t kHeadExtra = 0x01;
constexpr uint64_t kHeadData = 0x02;

constexpr uint64_t kArcSolid = 0x04;
constexpr uint64_t kFileIsDirectory = 0x01;
constexpr uint64_t kFileHasCrc = 0x04;

constexpr uint64_t kExtraCrypt = 1;
constexpr uint64_t kCryptCheck = 0x01;
constexpr uint64_t kCryptTweakedChecksums = 0x02;
constexpr uint64_t kExtraTime = 3;
constexpr uint64_t kExtraRedirection = 5;
constexpr uint64_t kRedirectUnixLink = 1;
constexpr uint64_t kTimeUnix = 0x01;
constexpr uint64_t kTimeMtime = 0x02;
constexpr uint64_t kTimeNanoseconds = 0x10;
constexpr unsigned kMinDeclaredDictionaryLog = 2;

// Seconds from 1601 to 1970.
constexpr int64_t kFileTimeEpochOffset = 11644473600;

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  le::Store32(b, v);
  out.insert(out.end(), b, b + 4);
}

// CRC-32 and size in front of BODY (type, flags and fields).
void AppendBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> sized;
  AppendVint(sized, body.size());
  sized.insert(sized.end(), body.begin(), body.end());
  // The CRC covers the size field as well as the body, while the size counts the body alone. An
  // end header has the body 05 00 00, so 03 05 00 00 is hashed and the block takes 8 bytes.
  AppendLe32(out, ~CrcUpdate(0xFFFFFFFFu, sized.data(), sized.size()));
  out.insert(out.end(), sized.begin(), sized.end());
}

}  // namespace

void AppendVint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    // The cast keeps the low eight bits and bit 7 is forced on, so higher bits need no mask. 300
    // (0x12C) gives 0xAC, then 0x02.
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// Width must be at least VintWidth(value), since bits above 7 * width are dropped. 300 in three
// bytes is AC 82 00.
void AppendVintWidth(std::vector<uint8_t>& out, uint64_t value, unsigned width) {
  for (unsigned i = 1; i < width; i++) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value & 0x7F));
}

// Counts the bytes AppendVint writes: 127 gives 1, 128 gives 2, and 0 still takes 1.
unsigned VintWidth(uint64_t value) {
  unsigned width = 1;
  while (value >= 0x80) {
    value >>= 7;
    width++;
  }
  return width;
}

void AppendRar5Marker(std::vector<uint8_t>& out) { out.insert(out.end(), kRar5Marker, kRar5Marker + 8); }

void AppendRar5MainHeader(std::vector<uint8_t>& out, bool solid) {
  std::vector<uint8_t> body;
  AppendVint(body, kHeadMain);
  AppendVint(body, 0);
  AppendVint(body, solid ? kArcSolid : 0);
  AppendBlock(out, body);
}

void AppendRar5FileHeader(std::vector<uint8_t>& out, const Rar5FileRecord& file) {
  std::vector<uint8_t> extra;
  if (file.encrypted) {
    std::vector<uint8_t> record;
    AppendVint(record, kExtraCrypt);
    AppendVint(record, 0);  // version: AES-256
    AppendVint(record, kCryptCheck | kCryptTweakedChecksums);
    record.push_back(file.kdfLog2);
    record.insert(record.end(), file.salt, file.salt + sizeof file.salt);
    record.insert(record.end(), file.iv, file.iv + sizeof file.iv);
    record.insert(record.end(), file.check, file.check + sizeof file.check);
    // The size in front of a record leaves out the size field itself.
    AppendVint(extra, record.size());
    extra.insert(extra.end(), record.begin(), record.end());
  }
  // The modification time with its nanoseconds, as a time record.
  {
    std::vector<uint8_t> record;
    AppendVint(record, kExtraTime);
    // The unsigned four-byte field cannot hold seconds outside this range; the cast below would
    // wrap them to another date.
    if (file.mtimeSeconds >= 0 && file.mtimeSeconds <= int64_t{UINT32_MAX}) {
      // Unix seconds and their nanoseconds: nothing of the file system's time is lost.
      AppendVint(record, kTimeUnix | kTimeMtime | kTimeNanoseconds);
      AppendLe32(record, static_cast<uint32_t>(file.mtimeSeconds));
      AppendLe32(record, file.mtimeNanoseconds);
    } else {
      // Before 1970 or past 2106: 100 ns units from 1601.
      AppendVint(record, kTimeMtime);
      // Nanoseconds count forward from the second, also before 1970: -1 s and 500000000 ns give
      // 11644473599 * 10000000 + 5000000 ticks.
      const auto ticks = static_cast<uint64_t>((file.mtimeSeconds + kFileTimeEpochOffset) * 10000000 +
                                               file.mtimeNanoseconds / 100);
      AppendLe32(record, static_cast<uint32_t>(ticks));
      AppendLe32(record, static_cast<uint32_t>(ticks >> 32));
    }
    AppendVint(extra, record.size());
    extra.insert(extra.end(), record.begin(), record.end());
  }
  if (file.link) {
    std::vector<uint8_t> record;
    AppendVint(record, kExtraRedirection);
    AppendVint(record, kRedirectUnixLink);
    AppendVint(record, 0);
    AppendVint(record, file.linkTarget.size());
    record.insert(record.end(), file.linkTarget.begin(), file.linkTarget.end());
    AppendVint(extra, record.size());
    extra.insert(extra.end(), record.begin(), record.end());
  }

  std::vector<uint8_t> body;
  AppendVint(body, kHeadFile);
  // The time record is written for each entry, so the extra area is never empty and its flag needs
  // no test. The data flag and the packed size field below must be present or absent together.
  AppendVint(body, kHeadExtra | (file.directory ? 0 : kHeadData));
  AppendVint(body, extra.size());
  if (!file.directory) {
    // Only the packed size and the compression field are padded. The other variable-length fields
    // must hold the same values in both writes, or the header changes length.
    if (file.fixedWidth != 0) {
      AppendVintWidth(body, file.packedSize, file.fixedWidth);
    } else {
      AppendVint(body, file.packedSize);
    }
  }
  AppendVint(body, (file.directory ? kFileIsDirectory : kFileHasCrc));
  AppendVint(body, file.directory ? 0 : file.unpackedSize);
  AppendVint(body, file.attributes);
  if (!file.directory) AppendLe32(body, file.crc);
  // Version 0, solid, method, dictionary. Readers are told of a window of
  // at least 512 KB: one of them misdecodes data that wraps a smaller one,
  // and a larger window holds every distance of a smaller one.
  const unsigned dictionaryLog = std::max(file.dictionaryLog, kMinDeclaredDictionaryLog);
  // Solid, method 3 and dictionary log 5 give 64 + 384 + 5120 = 5568. The highest bit used is 13,
  // so two bytes of seven bits hold any combination.
  const uint64_t compression = uint64_t{file.solid} << 6 | uint64_t{file.method & 7} << 7 |
                               uint64_t{dictionaryLog & 15} << 10;
  if (file.directory) {
    AppendVint(body, 0);
  } else if (file.fixedWidth != 0) {
    AppendVintWidth(body, compression, 2);
  } else {
    AppendVint(body, compression);
  }
  AppendVint(body, file.hostOs);
  AppendVint(body, file.name.size());
  body.insert(body.end(), file.name.begin(), file.name.end());
  body.insert(body.end(), extra.begin(), extra.end());
  AppendBlock(out, body);
}

void AppendRar5EndHeader(std::vector<uint8_t>& out) {
  std::vector<uint8_t> body;
  AppendVint(body, kHeadEnd);
  AppendVint(body, 0);
  AppendVint(body, 0);
  AppendBlock(out, body);
}
