#include "interface/archive_output.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "interface/context.h"
#include "interface/global_context.h"

namespace {

// The archive being written: the file holds everything before `start`, the
// buffer the `count` bytes after it, and the file's own position is `start`.
struct OutputBuffer {
  FileHandle handle = kInvalidHandle;
  std::unique_ptr<uint8_t[]> bytes;
  int64_t start = 0;
  int32_t count = 0;
  bool failed = false;
};

OutputBuffer output;

bool Buffered() { return output.handle != kInvalidHandle && output.handle == context.archiveHandle; }

int64_t End() { return output.start + output.count; }

// A failure stands for the rest of the archive.
bool Fail() {
  output.failed = true;
  return false;
}

bool Spill() {
  if (output.failed) return false;
  if (output.count == 0) return true;
  if (FileWrite(output.bytes.get(), output.count, output.handle) != output.count) return Fail();
  output.start += output.count;
  output.count = 0;
  return true;
}

}  // namespace

void BeginArchiveOutput(FileHandle handle, int32_t position) {
  output = OutputBuffer{};
  if (handle == kInvalidHandle || position < 0) return;
  output.bytes.reset(new (std::nothrow) uint8_t[kArchiveBufferSize]);
  if (output.bytes) output.handle = handle;
  output.start = position;
}

void EndArchiveOutput() { output = OutputBuffer{}; }

bool FlushArchiveOutput() { return !Buffered() || Spill(); }

int32_t ArchivePosition() {
  if (!Buffered()) return FileTell(context.archiveHandle);
  return End() > INT32_MAX ? -1 : static_cast<int32_t>(End());
}

bool ArchiveWrite(const void* data, int32_t count) {
  if (!Buffered()) return count == 0 || FileWrite(data, count, context.archiveHandle) == count;
  if (output.failed || count < 0) return Fail();
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The buffer is filled up and goes out whole; what would fill it at once
  // goes straight to the file.
  if (count > kArchiveBufferSize - output.count && output.count > 0) {
    const int32_t room = kArchiveBufferSize - output.count;
    std::memcpy(output.bytes.get() + output.count, bytes, static_cast<size_t>(room));
    output.count = kArchiveBufferSize;
    if (!Spill()) return false;
    bytes += room;
    count -= room;
  }
  if (count >= kArchiveBufferSize) {
    if (FileWrite(bytes, count, output.handle) != count) return Fail();
    output.start += count;
    return true;
  }
  if (count > 0) std::memcpy(output.bytes.get() + output.count, bytes, static_cast<size_t>(count));
  output.count += count;
  return true;
}

bool ArchivePatch(int32_t position, const void* data, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!Buffered()) {
    const FileHandle h = context.archiveHandle;
    const int32_t end = FileTell(h);
    return end >= 0 && FileSeek(h, position, 0) == position && FileWrite(bytes, count, h) == count &&
           FileSeek(h, end, 0) == end;
  }
  if (output.failed || position < 0 || count < 0 || position + static_cast<int64_t>(count) > End()) return Fail();
  // The part the file holds already, then the part still in the buffer.
  if (position < output.start) {
    const auto inFile = static_cast<int32_t>(std::min<int64_t>(count, output.start - position));
    if (FileWriteAt(bytes, inFile, position, output.handle) != inFile) return Fail();
    position += inFile;
    bytes += inFile;
    count -= inFile;
  }
  if (count > 0) std::memcpy(output.bytes.get() + (position - output.start), bytes, static_cast<size_t>(count));
  return true;
}

bool ArchiveCut(int32_t position) {
  if (!Buffered()) {
    return FileSeek(context.archiveHandle, position, 0) == position && FileTruncate(context.archiveHandle) != 0;
  }
  if (output.failed || position < 0 || position > End()) return Fail();
  if (position >= output.start) {
    output.count = static_cast<int32_t>(position - output.start);
    return true;
  }
  // Back into what the file holds: the buffer goes, and the file ends there.
  output.count = 0;
  output.start = position;
  if (FileSeek(output.handle, position, 0) != position || FileTruncate(output.handle) == 0) return Fail();
  return true;
}

bool ArchiveReadBack(int32_t position, void* out, int32_t count) {
  if (!Buffered() || output.failed || count < 0 || position < output.start || position + static_cast<int64_t>(count) > End())
    return false;
  if (count > 0) std::memcpy(out, output.bytes.get() + (position - output.start), static_cast<size_t>(count));
  return true;
}
