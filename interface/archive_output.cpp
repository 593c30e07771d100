/*
 * Appends to an archive through a 16384-byte buffer or straight to the file; each call decides
 * which by comparing the buffer's handle with context.archiveHandle. With the buffer in use, the
 * archive ends at start + count, and writes, patches and cuts keep the file holding what lies
 * before start. A short write sets failed, which stays until BeginArchiveOutput or
 * EndArchiveOutput resets the record. FlushArchiveOutput has to come before EndArchiveOutput if
 * the buffered bytes are to be kept.
 */
#include "interface/archive_output.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "interface/context.h"

namespace {

// The invalid handle is tested by itself, since a reset record and a context with no archive open
// could otherwise compare equal.
bool Buffered(const ArchiveContext& context) {
  const ArchiveBuffer& output = context.archiveOutput;
  return output.handle != kInvalidHandle && output.handle == context.archiveHandle;
}

int64_t End(const ArchiveBuffer& output) { return output.start + output.count; }

// A failure stands for the rest of the archive.
bool Fail(ArchiveBuffer& output) {
  output.failed = true;
  return false;
}

bool Spill(ArchiveBuffer& output) {
  if (output.failed) return false;
  if (output.count == 0) return true;
  if (FileWrite(output.bytes.get(), output.count, output.handle) != output.count) return Fail(output);
  // start moves only after the whole buffer is written, so it stays equal to the file's own
  // position.
  output.start += output.count;
  output.count = 0;
  return true;
}

}  // namespace

void BeginArchiveOutput(ArchiveContext& context, FileHandle handle, int32_t position) {
  ArchiveBuffer& output = context.archiveOutput;
  output = ArchiveBuffer{};
  if (handle == kInvalidHandle || position < 0) return;
  output.bytes.reset(new (std::nothrow) uint8_t[kArchiveBufferSize]);
  if (output.bytes) output.handle = handle;
  output.start = position;
}

void EndArchiveOutput(ArchiveContext& context) { context.archiveOutput = ArchiveBuffer{}; }

bool FlushArchiveOutput(ArchiveContext& context) { return !Buffered(context) || Spill(context.archiveOutput); }

int32_t ArchivePosition(ArchiveContext& context) {
  ArchiveBuffer& output = context.archiveOutput;
  if (!Buffered(context)) return FileTell(context.archiveHandle);
  // The end is counted in 64 bits and so can pass what the result holds.
  return End(output) > INT32_MAX ? -1 : static_cast<int32_t>(End(output));
}

bool ArchiveWrite(ArchiveContext& context, const void* data, int32_t count) {
  ArchiveBuffer& output = context.archiveOutput;
  if (!Buffered(context)) return count == 0 || FileWrite(data, count, context.archiveHandle) == count;
  if (output.failed || count < 0) return Fail(output);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The buffer is filled up and goes out whole; what would fill it at once
  // goes straight to the file.
  if (count > kArchiveBufferSize - output.count && output.count > 0) {
    // With 16000 bytes buffered and 1000 to write, room is 384: those fill the buffer, it goes
    // out, and the remaining 616 start the next one.
    const int32_t room = kArchiveBufferSize - output.count;
    std::memcpy(output.bytes.get() + output.count, bytes, static_cast<size_t>(room));
    output.count = kArchiveBufferSize;
    if (!Spill(output)) return false;
    bytes += room;
    count -= room;
  }
  if (count >= kArchiveBufferSize) {
    if (FileWrite(bytes, count, output.handle) != count) return Fail(output);
    output.start += count;
    return true;
  }
  if (count > 0) std::memcpy(output.bytes.get() + output.count, bytes, static_cast<size_t>(count));
  output.count += count;
  return true;
}

bool ArchivePatch(ArchiveContext& context, int32_t position, const void* data, int32_t count) {
  ArchiveBuffer& output = context.archiveOutput;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!Buffered(context)) {
    const FileHandle h = context.archiveHandle;
    // The end is kept so that the file's position can go back there, where the next write appends.
    const int32_t end = FileTell(h);
    return end >= 0 && FileSeek(h, position, 0) == position && FileWrite(bytes, count, h) == count &&
           FileSeek(h, end, 0) == end;
  }
  if (output.failed || position < 0 || count < 0 || position + static_cast<int64_t>(count) > End(output))
    return Fail(output);
  // The part the file holds already, then the part still in the buffer.
  if (position < output.start) {
    // With start 1000, 20 bytes at position 990 split into 10 for the file and 10 for the front of
    // the buffer.
    const auto inFile = static_cast<int32_t>(std::min<int64_t>(count, output.start - position));
    if (FileWriteAt(bytes, inFile, position, output.handle) != inFile) return Fail(output);
    position += inFile;
    bytes += inFile;
    count -= inFile;
  }
  if (count > 0) std::memcpy(output.bytes.get() + (position - output.start), bytes, static_cast<size_t>(count));
  return true;
}

bool ArchiveCut(ArchiveContext& context, int32_t position) {
  ArchiveBuffer& output = context.archiveOutput;
  if (!Buffered(context)) {
    return FileSeek(context.archiveHandle, position, 0) == position && FileTruncate(context.archiveHandle) != 0;
  }
  if (output.failed || position < 0 || position > End(output)) return Fail(output);
  if (position >= output.start) {
    // With start 1000, a cut at 1200 keeps 200 buffered bytes and leaves the file alone.
    output.count = static_cast<int32_t>(position - output.start);
    return true;
  }
  // Back into what the file holds: the buffer goes, and the file ends there.
  output.count = 0;
  output.start = position;
  // The seek also puts the file's position back at start, where the next Spill writes.
  if (FileSeek(output.handle, position, 0) != position || FileTruncate(output.handle) == 0) return Fail(output);
  return true;
}

bool ArchiveReadBack(ArchiveContext& context, int32_t position, void* out, int32_t count) {
  ArchiveBuffer& output = context.archiveOutput;
  // A range the buffer lacks is an ordinary no here: failed is not set, and writing can go on.
  if (!Buffered(context) || output.failed || count < 0 || position < output.start ||
      position + static_cast<int64_t>(count) > End(output))
    return false;
  if (count > 0) std::memcpy(out, output.bytes.get() + (position - output.start), static_cast<size_t>(count));
  return true;
}
