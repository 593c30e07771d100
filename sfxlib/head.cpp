// GetSfxHead2: the stub program followed by the trailer blocks in their plain
// form and the 28 bytes of identification.
#include <cstring>
#include <vector>

#include "common/sfx_trailer.h"
#include "sfxlib/library.h"
#include "unrar/os_file.h"

namespace sfxlib {
namespace {

using namespace sfx_trailer;

// Offsets in the host's 2332-byte settings block that the library reads.
constexpr int kKindField = 0;
constexpr int kLevelField = 4;
constexpr int kOverwriteField = 12;
constexpr int kDestinationField = 16;   // 260 bytes
constexpr int kTitleField = 276;        // 256 bytes
constexpr int32_t kHighestKind = 2;
constexpr int32_t kHighestOverwrite = 2;

int32_t Field(const uint8_t* settings, int offset) {
  int32_t v;
  std::memcpy(&v, settings + offset, sizeof v);
  return v;
}

void Put32(uint8_t* at, uint32_t v) {
  for (int k = 0; k < 4; k++) at[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Copies a zero-terminated field, cut to size - 1 bytes.
void PutText(uint8_t* at, const uint8_t* text, size_t size) {
  size_t n = 0;
  while (n + 1 < size && text[n] != 0) n++;
  std::memcpy(at, text, n);
  std::memset(at + n, 0, size - n);
}

}  // namespace

int32_t WriteHead(const std::string& workName, int32_t request, const uint8_t* settings) {
  const int32_t kind = Field(settings, kKindField);
  const int32_t level = Field(settings, kLevelField);
  if (request != 4 || kind < 0 || kind > kHighestKind) return kHeadDeclined;

  std::vector<uint8_t> tail(kBlocksSize + kTrailerOffset, 0);
  uint8_t* first = tail.data() + kFirstBlockAt;
  uint8_t* third = tail.data() + kThirdBlockAt;
  std::memcpy(first, kHeadMagic, sizeof kHeadMagic);
  Put32(first + kLayoutVersionAt, kLayoutVersion);
  Put32(first + kKindAt, static_cast<uint32_t>(kind));
  Put32(first + kLevelAt, static_cast<uint32_t>(level));
  // A bare head (kind 0) carries the defaults only.
  if (kind != 0) {
    const int32_t overwrite = Field(settings, kOverwriteField);
    Put32(first + kOverwriteAt, static_cast<uint32_t>(overwrite >= 0 && overwrite <= kHighestOverwrite ? overwrite : 0));
    PutText(first + kDestinationAt, settings + kDestinationField, kDestinationSize);
    PutText(third + kTitleAt, settings + kTitleField, kTitleSize);
  }
  uint8_t* after = tail.data() + kBlocksSize;
  std::memcpy(after, kTailText, sizeof kTailText);
  Put32(after + 16, static_cast<uint32_t>(kStubImageSize));
  Put32(after + 20, kLayoutVersion);

  unrar::OsFile out;
  if (!unrar::OsCreate(out, workName)) return kHeadFailed;
  const bool written = unrar::OsWrite(out, kStubImage, kStubImageSize) &&
                       unrar::OsWrite(out, tail.data(), tail.size());
  if (!unrar::OsClose(out) || !written) {
    unrar::OsRemoveFile(workName);
    return kHeadFailed;
  }
  return kHeadWritten;
}

}  // namespace sfxlib
