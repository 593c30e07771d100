// Raw block copies.
#include "format/copy_block.h"

#include <memory>
#include <new>

#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"

void CopyRawBlock(ArchiveContext& context, int32_t offset, int32_t size) {
  // Large blocks go through a large buffer: an update of a big archive is
  // then as fast as copying it. Without the memory, a small one does.
  constexpr int32_t kSmallChunk = 16000;
  constexpr int32_t kLargeChunk = 1 << 20;
  uint8_t small[kSmallChunk];
  std::unique_ptr<uint8_t[]> large(size > kSmallChunk ? new (std::nothrow) uint8_t[kLargeChunk] : nullptr);
  uint8_t* buffer = large ? large.get() : small;
  const int32_t kChunk = large ? kLargeChunk : kSmallChunk;
  if (FileSeek(context.sourceHandle, offset, 0) != offset) {
    SetStatus(context, status::fileError);
    return;
  }
  for (int32_t left = size; left > 0;) {
    const int32_t n = left < kChunk ? left : kChunk;
    if (FileRead(buffer, n, context.sourceHandle) != n) {
      SetStatus(context, status::fileError);
      return;
    }
    if (!ArchiveWrite(context, buffer, n)) {
      SetStatus(context, status::shortWrite);
      return;
    }
    left -= n;
  }
}
