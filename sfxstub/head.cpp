#include "sfxstub/head.h"

#include <cstring>
#include <memory>

#include "common/little_endian.h"
#include "sfxstub/message.h"
#include "unrar/archive.h"
#include "unrar/os_file.h"
#include "unrar/unrar.h"

namespace sfxstub {
namespace {

using namespace sfx_trailer;

constexpr size_t kChunk = 1 << 16;

// Takes a fixed-size field up to its first zero. A field without one loses its last byte: 8
// nonzero bytes give 7 characters. The size must be at least 1, or size - 1 would wrap.
std::string TextAt(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n] != 0) n++;
  return std::string(reinterpret_cast<const char*>(p), n < size ? n : size - 1);
}

// Folds the bytes from pos up to, but not including, end into the running sum in *c, so calls can
// be chained across files. A range of 150000 bytes is read as 65536, 65536 and 18928. A short read
// counts as failure, and *c then holds only a partial sum.
bool FoldFile(const std::string& name, uint64_t pos, uint64_t end, uint32_t* c) {
  unrar::OsFile file;
  if (!unrar::OsOpenRead(file, name) || !unrar::OsSeek(file, pos)) return false;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  bool ok = true;
  while (ok && pos < end) {
    const size_t want = static_cast<size_t>(end - pos < kChunk ? end - pos : kChunk);
    ok = unrar::OsRead(file, buffer.get(), want) == static_cast<ptrdiff_t>(want);
    if (ok) *c = Fold(buffer.get(), want, *c);
    pos += want;
  }
  unrar::OsClose(file);
  return ok;
}

bool SizeOf(const std::string& name, uint64_t* size) {
  unrar::OsFile file;
  const bool ok = unrar::OsOpenRead(file, name) && unrar::OsSize(file, *size);
  unrar::OsClose(file);
  return ok;
}

}  // namespace

HeadResult ReadHead(const std::string& self, Head* head, std::string* message) {
  head->self = self;
  unrar::Volume volume;
  if (unrar::OpenVolume(volume, self) != ERAR_SUCCESS) {
    *message = "no archive was found behind the program";
    return HeadResult::kNoArchive;
  }
  head->markerPos = volume.markerPos;
  unrar::CloseVolume(volume);
  // Both positions are unsigned, so without this test the subtraction below would wrap to a huge
  // offset.
  if (head->markerPos < static_cast<uint64_t>(kBlocksBeforeArchive)) {
    *message = "the program head has no trailer";
    return HeadResult::kNoArchive;
  }
  head->blocksPos = head->markerPos - kBlocksBeforeArchive;
  uint8_t stored[kBlocksSize];
  unrar::OsFile file;
  const bool read = unrar::OsOpenRead(file, self) && unrar::OsSeek(file, head->blocksPos) &&
                    unrar::OsRead(file, stored, sizeof stored) == static_cast<ptrdiff_t>(sizeof stored);
  unrar::OsClose(file);
  if (!read) {
    *message = "the program cannot read itself";
    return HeadResult::kReadError;
  }

  // A trailer that was not completed shows the magic in plain bytes. Anything else is taken as
  // scrambled, and the magic test after unscrambling decides whether that was right, so a damaged
  // magic ends as kAltered.
  head->completed = std::memcmp(stored, kHeadMagic, sizeof kHeadMagic) != 0;
  if (head->completed) {
    constexpr KeyTables kKeys = PrepareKeyTables();
    Unscramble(kKeys, head->plain + kFirstBlockAt, stored + kFirstBlockAt, kFirstBlockSize);
    Unscramble(kKeys, head->plain + kSecondBlockAt, stored + kSecondBlockAt, kSecondBlockSize);
    Unscramble(kKeys, head->plain + kThirdBlockAt, stored + kThirdBlockAt, kThirdBlockSize);
  } else {
    std::memcpy(head->plain, stored, sizeof stored);
  }
  const uint8_t* first = head->plain + kFirstBlockAt;
  const uint8_t* second = head->plain + kSecondBlockAt;
  if (std::memcmp(first, kHeadMagic, sizeof kHeadMagic) != 0 || le::Load32(first + kLayoutVersionAt) != kLayoutVersion ||
      (head->completed && GetValue(second, kVersionMarkAt) != kVersionMarkValue)) {
    *message = "its trailer is damaged";
    return HeadResult::kAltered;
  }
  head->overwrite = le::Load32(first + kOverwriteAt);
  head->destination = TextAt(first + kDestinationAt, kDestinationSize);
  head->title = TextAt(head->plain + kThirdBlockAt + kTitleAt, kTitleSize);
  head->volumeCount = le::Load32(second + kVolumeCountAt);
  if (head->volumeCount == 0) head->volumeCount = 1;
  if (head->completed) {
    head->entryCount = GetValue(second, kEntryCountAt);
    head->imageSize = GetValue(second, kImageSizeAt);
    head->checksum = GetValue(second, kChecksumAt);
  }
  head->volumes.assign(1, self);
  // Each name is derived from the one before it, so a count of 3 adds two names after the program.
  // The cap bounds the loop when the stored count is absurd.
  for (uint32_t i = 1; i < head->volumeCount && i < 100000; i++)
    head->volumes.push_back(unrar::NextVolumeName(head->volumes.back(), false));
  return HeadResult::kOk;
}

HeadResult CheckHead(const Head& head, std::string* message) {
  uint64_t total = 0;
  std::vector<uint64_t> sizes;
  for (const std::string& name : head.volumes) {
    uint64_t size = 0;
    if (!unrar::OsIsFile(name) || !SizeOf(name, &size)) {
      *message = Join({"part ", name, " of the volume set is missing"});
      return HeadResult::kMissingPart;
    }
    sizes.push_back(size);
    total += size;
  }
  if (total < static_cast<uint64_t>(kTrailerOffset) || total - kTrailerOffset != head.imageSize) {
    *message = Join({"its size is ", Decimal(total), " bytes where ", Decimal(uint64_t{head.imageSize} + kTrailerOffset),
                     " were written"});
    return HeadResult::kAltered;
  }

  // The checksum positions held zeros when the sum was formed.
  uint8_t blocks[kBlocksSize];
  std::memcpy(blocks, head.plain, sizeof blocks);
  PutValue(blocks + kSecondBlockAt, kChecksumAt, 0);
  uint32_t c = Fold(blocks + kFirstBlockAt, kFirstBlockSize, kChecksumStart);
  c = Fold(blocks + kSecondBlockAt, kSecondBlockSize, c);
  c = Fold(blocks + kThirdBlockAt, kThirdBlockSize, c);
  bool read = FoldFile(head.self, 0, head.blocksPos, &c) && FoldFile(head.self, head.markerPos, sizes[0], &c);
  for (size_t i = 1; read && i < head.volumes.size(); i++) read = FoldFile(head.volumes[i], 0, sizes[i], &c);
  if (!read) {
    *message = "the program cannot read itself";
    return HeadResult::kReadError;
  }
  if (c != head.checksum) {
    *message = "its checksum does not match";
    return HeadResult::kAltered;
  }

  // The library's narrow names are in the ANSI code page (UTF-8 under the
  // program's manifest); the program's own name is UTF-8.
  const std::string libraryName = unrar::OsUtf8ToNarrow(head.self);
  RAROpenArchiveData open{};
  open.ArcName = libraryName.c_str();
  open.OpenMode = RAR_OM_LIST;
  void* handle = RAROpenArchive(&open);
  if (handle == nullptr) {
    *message = "its archive cannot be opened";
    return HeadResult::kAltered;
  }
  std::unique_ptr<RARHeaderDataEx> header(new RARHeaderDataEx{});
  uint32_t entries = 0;
  int rc;
  while ((rc = RARReadHeaderEx(handle, header.get())) == ERAR_SUCCESS) {
    entries++;
    if (RARProcessFile(handle, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS) break;
  }
  RARCloseArchive(handle);
  if (entries != head.entryCount) {
    *message = Join({"it holds ", Decimal(entries), " entries where ", Decimal(head.entryCount), " were written"});
    return HeadResult::kAltered;
  }
  return HeadResult::kOk;
}

}  // namespace sfxstub
