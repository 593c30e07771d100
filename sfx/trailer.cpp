// Completing a program head's trailer.
#include "sfx/trailer.h"

#include <cstring>
#include <memory>
#include <new>

#include "interface/context.h"
#include "interface/status.h"

namespace {

// Keep this a multiple of four: the checksum works on groups of four bytes, and a buffer that cut
// a group in two would give another result than one pass over the whole range.
constexpr int32_t kWorkBufferSize = 65536;

// Shared by the whole file and zero until PrepareTrailerTables has run.
uint8_t trailerKeyA[32];
uint8_t trailerKeyB[32];

// Folds `length` bytes of the open file from `start` into c; false on a
// failed seek or read.
bool FoldFileRange(FileHandle file, int32_t start, int32_t length, uint8_t* buffer, uint32_t* c) {
  // An empty range succeeds without touching the file, as when nothing follows the 28 bytes.
  if (length <= 0) return true;
  if (FileSeek(file, start, 0) < 0) return false;
  while (length > 0) {
    const int32_t want = length < kWorkBufferSize ? length : kWorkBufferSize;
    // A short read is a failure. By then c may include earlier chunks, so the caller must drop it
    // when the result is false.
    if (FileRead(buffer, want, file) != want) return false;
    *c = TrailerChecksum(buffer, want, *c);
    length -= want;
  }
  return true;
}

}  // namespace

uint32_t TrailerChecksum(const uint8_t* data, int32_t n, uint32_t c) {
  // The test also keeps a negative n from turning into a huge size_t.
  return n > 0 ? sfx_trailer::Fold(data, static_cast<size_t>(n), c) : c;
}

void PrepareTrailerTables() {
  // The tables are computed at compile time and merely copied here, so calling this again writes
  // the same bytes.
  constexpr sfx_trailer::KeyTables kTables = sfx_trailer::PrepareKeyTables();
  memcpy(trailerKeyA, kTables.a, sizeof trailerKeyA);
  memcpy(trailerKeyB, kTables.b, sizeof trailerKeyB);
}

void ScrambleTrailerBlock(uint8_t* out, const uint8_t* in, int32_t n) {
  sfx_trailer::KeyTables keys;
  memcpy(keys.a, trailerKeyA, sizeof keys.a);
  memcpy(keys.b, trailerKeyB, sizeof keys.b);
  if (n > 0) sfx_trailer::Scramble(keys, out, in, static_cast<size_t>(n));
}

int CompleteSfxTrailer(ArchiveContext& context, TrailerBlocks* blocks, int32_t entryCount, const char* outputName,
                       int32_t headEnd, int32_t trailerOffset) {
  using namespace sfx_trailer;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWorkBufferSize]);
  if (buffer == nullptr) return 0;

  FileHandle file = FileOpen(outputName, "rb");
  if (file == kInvalidHandle) {
    SetStatus(context, status::fileError);
    return -1;
  }
  const int32_t fileSize = FileSize(file);
  const int32_t blocksStart = headEnd - kBlocksSize;
  const int32_t archiveStart = headEnd + trailerOffset;
  if (fileSize < archiveStart || blocksStart < 0) {
    FileClose(file);
    SetStatus(context, status::fileError);
    return -1;
  }

  uint8_t* second = blocks->second();
  PutValue(second, kEntryCountAt, static_cast<uint32_t>(entryCount));
  PutValue(second, kImageSizeAt, static_cast<uint32_t>(fileSize - trailerOffset));
  PutValue(second, kVersionMarkAt, kVersionMarkValue);

  // The checksum positions still hold what the library wrote there.
  uint32_t c = kChecksumStart;
  c = TrailerChecksum(blocks->first(), kFirstBlockSize, c);
  c = TrailerChecksum(second, kSecondBlockSize, c);
  c = TrailerChecksum(blocks->third(), kThirdBlockSize, c);
  const bool read = FoldFileRange(file, 0, blocksStart, buffer.get(), &c) &&
                    FoldFileRange(file, archiveStart, fileSize - archiveStart, buffer.get(), &c);
  FileClose(file);
  if (!read) {
    SetStatus(context, status::fileError);
    return -1;
  }
  PutValue(second, kChecksumAt, c);

  PrepareTrailerTables();
  TrailerBlocks plain;
  memcpy(plain.bytes, blocks->bytes, sizeof plain.bytes);
  ScrambleTrailerBlock(blocks->first(), plain.first(), kFirstBlockSize);
  ScrambleTrailerBlock(blocks->second(), plain.second(), kSecondBlockSize);
  ScrambleTrailerBlock(blocks->third(), plain.third(), kThirdBlockSize);
  return 1;
}

bool WriteTrailerBlocks(ArchiveContext& context, const TrailerBlocks& blocks, const char* outputName, int32_t headEnd) {
  FileHandle file = FileOpen(outputName, "v");
  if (file == kInvalidHandle) {
    SetStatus(context, status::fileError);
    return false;
  }
  bool written = FileSeek(file, headEnd - sfx_trailer::kBlocksSize, 0) >= 0 &&
                 FileWrite(blocks.bytes, sfx_trailer::kBlocksSize, file) == sfx_trailer::kBlocksSize;
  if (FileClose(file) == 0) written = false;
  if (!written) SetStatus(context, status::shortWrite);
  return written;
}
