/*
 * Looks for an archive start in the first megabyte and records its layout in the context.
 * FindArchiveInFirstMegabyte reads one window, tries the RAR 1.3/1.4 form at offset 0, then walks
 * the window for the marker bytes and hands each candidate to the check for its version. The Take
 * functions change the context only once their checks have passed, so a rejected candidate leaves
 * no trace and the search goes on. False with the status still ok means that no archive was found,
 * not that reading failed.
 */
#include "format/probe_newer.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/little_endian.h"
#include "common/checksum.h"
#include "format/probe.h"
#include "interface/context.h"
#include "interface/status.h"

namespace {

constexpr int32_t kWindow = kStubSearchLimit + 64;  // a main header may start at the limit
constexpr uint8_t kRar5MainType = 1;
constexpr uint8_t kRar5EncryptionType = 4;
constexpr uint64_t kRar5Volume = 0x01;
constexpr uint64_t kRar5Solid = 0x04;
constexpr uint64_t kRar5Recovery = 0x08;
constexpr uint64_t kRar5Locked = 0x10;

// A variable-length number of RAR 5 headers; false when it runs past end.
bool ReadVint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  // Seven bits per byte, lowest group first; a set top bit means another byte follows. The bytes
  // 0x85 0x01 give 5 + (1 << 7) = 133. At most ten bytes are taken, and p stays advanced even on
  // failure.
  value = 0;
  for (unsigned shift = 0; shift < 64 && p < end; shift += 7) {
    const uint8_t b = *p++;
    value |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// A RAR 1.5-4.x main header after the marker at data[i]; its checksum covers
// 11 bytes or the whole header.
bool TakeRar4At(ArchiveContext& context, const uint8_t* data, int32_t n, int32_t i) {
  // 20 is the 7-byte marker plus the smallest main header of 13 bytes, so the fixed fields read
  // below lie inside the data.
  if (i + 20 > n || data[i + 9] != kMainHeaderType) return false;
  const uint8_t* h = data + i + 7;
  const int32_t size = le::Load16(h + 5);
  if (size < 13) return false;
  // The 11-byte form needs only the fixed fields; the whole-header form is tried only if the
  // header ends within the window.
  const bool crcOk = HeaderCrc(h + 2, 11) == le::Load16(h) ||
                     (i + 7 + size <= n && HeaderCrc(h + 2, static_cast<size_t>(size) - 2) == le::Load16(h));
  if (!crcOk) return false;
  const uint16_t flags = le::Load16(h + 3);
  context.markerOffset = i;
  context.mainHeaderOffset = i + 7;
  context.mainHeaderSize = size;
  context.solidArchive = (flags & kMainSolid) ? 1 : 0;
  context.volumeArchive = (flags & kMainVolume) ? 1 : 0;
  if (flags & rar_block::kMainRecovery) context.recoveryRecord = 1;
  TakeArchiveMarks(context, flags);
  return true;
}

// A RAR 5 main header (or the header that says all headers are enciphered)
// after the signature at data[i], checked by its CRC-32.
bool TakeRar5At(ArchiveContext& context, const uint8_t* data, int32_t n, int32_t i) {
  const uint8_t* end = data + n;
  const uint8_t* h = data + i + 8;
  if (end - h < 6) return false;
  const uint8_t* p = h + 4;
  uint64_t size = 0;
  // The size counts the bytes after its own field. Comparing it with what is left before adding it
  // keeps headerEnd inside the window; a header that runs past the window is refused.
  if (!ReadVint(p, end, size) || size < 2 || size > static_cast<uint64_t>(end - p)) return false;
  const uint8_t* headerEnd = p + size;
  // The checksum starts at the size field, just after the four CRC bytes, and runs to the header's
  // end.
  if ((~CrcUpdate(0xFFFFFFFFu, h + 4, static_cast<size_t>(headerEnd - (h + 4)))) != le::Load32(h)) return false;
  uint64_t type = 0, flags = 0, archiveFlags = 0, skipped = 0;
  if (!ReadVint(p, headerEnd, type) || (type != kRar5MainType && type != kRar5EncryptionType)) return false;
  if (type == kRar5MainType) {
    if (!ReadVint(p, headerEnd, flags)) return false;
    // The optional sizes are read only to move p on to the archive flags. An encryption header
    // skips this part, so its archiveFlags stay 0 and the archive counts as neither solid nor a
    // volume.
    if ((flags & 0x01) && !ReadVint(p, headerEnd, skipped)) return false;  // extra area size
    if ((flags & 0x02) && !ReadVint(p, headerEnd, skipped)) return false;  // data size
    if (!ReadVint(p, headerEnd, archiveFlags)) return false;
  }
  context.markerOffset = i;
  context.mainHeaderOffset = i + 8;
  // Counted from the CRC field: with a one-byte size field holding 10, the header is 4 + 1 + 10 =
  // 15 bytes.
  context.mainHeaderSize = static_cast<int32_t>(headerEnd - h);
  context.solidArchive = (archiveFlags & kRar5Solid) ? 1 : 0;
  context.volumeArchive = (archiveFlags & kRar5Volume) ? 1 : 0;
  if (archiveFlags & kRar5Recovery) context.recoveryRecord = 1;
  if (archiveFlags & kRar5Locked) context.lockedArchive = 1;
  context.archiveVersion = kRar5Version;
  context.needsNewer = 1;
  return true;
}

// A RAR 1.3/1.4 archive ("RE~^", a 7-byte main header at the start of the
// file; its headers carry no checksum). The writers cannot change one.
bool TakeRar14At(ArchiveContext& context, const uint8_t* data, int32_t n) {
  constexpr int32_t kMainSize14 = 7;
  if (n < kMainSize14 || memcmp(data, "RE~^", 4) != 0) return false;
  const int32_t size = le::Load16(data + 4);
  if (size < kMainSize14) return false;
  const uint8_t flags = data[6];
  // The signature is part of this main header, so both offsets are 0.
  context.markerOffset = 0;
  context.mainHeaderOffset = 0;
  context.mainHeaderSize = size;
  context.solidArchive = (flags & 0x08) ? 1 : 0;
  context.volumeArchive = (flags & 0x01) ? 1 : 0;
  context.archiveVersion = kRar14Version;
  context.needsNewer = 1;
  return true;
}

}  // namespace

bool FindArchiveInFirstMegabyte(ArchiveContext& context, FileHandle handle) {
  context.archiveStatus = status::ok;
  if (FileSeek(handle, 0, 0) < 0) {
    SetStatus(context, status::fileError);
    return false;
  }
  const int32_t size = FileSize(handle);
  if (size == -1) {
    SetStatus(context, status::sizeUnknown);
    return false;
  }
  // Compared as unsigned, so a size that came out negative counts as large and is cut to the
  // window.
  const int32_t wanted = static_cast<uint32_t>(size) > static_cast<uint32_t>(kWindow) ? kWindow : size;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(kWindow)]);
  if (!buffer) {
    SetStatus(context, status::noMemory);
    return false;
  }
  const int32_t n = FileRead(buffer.get(), wanted, handle);
  if (n < 0) {
    SetStatus(context, status::fileError);
    return false;
  }
  const uint8_t* data = buffer.get();
  if (TakeRar14At(context, data, n)) return true;
  // The 14 bytes cover the 8-byte RAR 5 signature and the 6 bytes its header needs at least, so
  // data[i + 7] can be read.
  for (int32_t i = 0; i + 14 <= n && i <= kStubSearchLimit; i++) {
    // Both formats share the first six marker bytes; the seventh tells them apart.
    if (data[i] != kMarker[0] || memcmp(data + i, kMarker, 6) != 0) continue;
    if (data[i + 6] == 0x00 && TakeRar4At(context, data, n, i)) return true;
    if (data[i + 6] == 0x01 && data[i + 7] == 0x00 && TakeRar5At(context, data, n, i)) return true;
  }
  return false;
}
