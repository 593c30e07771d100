// Raw block copies.
#include "format/copy_block.h"

#include "interface/context.h"
#include "interface/status.h"

void CopyRawBlock(int32_t offset, int32_t size) {
  constexpr int32_t kChunk = 16000;
  uint8_t buffer[kChunk];
  if (FileSeek(context.sourceHandle, offset, 0) != offset) {
    SetStatus(status::fileError);
    return;
  }
  for (int32_t left = size; left > 0;) {
    const int32_t n = left < kChunk ? left : kChunk;
    if (FileRead(buffer, n, context.sourceHandle) != n) {
      SetStatus(status::fileError);
      return;
    }
    if (FileWrite(buffer, n, context.archiveHandle) != n) {
      SetStatus(status::shortWrite);
      return;
    }
    left -= n;
  }
}
