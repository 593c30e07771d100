// RAR 5 entries: the header goes first with room for its final sizes, the
// data follows, and the header is written again over the first.
#include "format/rar5_entry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "compress/encoder.h"
#include "compress/rar5_data.h"
#include "format/add_path.h"
#include "format/entry_header.h"
#include "format/entry_workers.h"
#include "format/host_encoder.h"
#include "format/rar5_headers.h"
#include "format/store_entry.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kRar5SmallestWindow = 128 * 1024;
constexpr size_t kLinkTargetSize = 4096;

bool FailEntry(ArchiveContext& context) {
  SetStatus(context, status::fileError);
  return false;
}

// The stored name as RAR 5 keeps it: UTF-8 on every host, '/' between
// components, no trailing separator.
bool MakeRar5Name(ArchiveContext& context, const char* storedName, std::string* name) {
  char buffer[kPathSize];
  bool unicode = false;
  if (MakeStoredName(context, storedName, EntryForm::unixUtf8, buffer, sizeof buffer, &unicode) == 0) return false;
  std::string n = buffer;
  std::replace(n.begin(), n.end(), '\\', '/');
  while (!n.empty() && n.back() == '/') n.pop_back();
  if (n.empty()) return false;
  *name = std::move(n);
  return true;
}

// What every header of the entry carries: name, host, attributes, time.
bool DescribeEntry(ArchiveContext& context, const char* storedName, const EntryStat& entry, Rar5FileRecord* file) {
  if (!MakeRar5Name(context, storedName, &file->name)) return FailEntry(context);
  file->hostOs = NativeHostOs() == kHostOsUnix ? kRar5HostUnix : kRar5HostWindows;
  file->attributes = entry.attributes;
  file->mtimeSeconds = entry.writeTime;
  file->mtimeNanoseconds = entry.writeNanoseconds;
  return true;
}

unsigned DictionaryLogOf(uint32_t window) {
  return static_cast<unsigned>(std::bit_width(std::max(window, kRar5SmallestWindow) / kRar5SmallestWindow) - 1);
}

bool WriteHeader(ArchiveContext& context, const Rar5FileRecord& file) {
  std::vector<uint8_t> bytes;
  AppendRar5FileHeader(bytes, file);
  if (ArchiveWrite(context, bytes.data(), static_cast<int32_t>(bytes.size()))) return true;
  SetStatus(context, status::shortWrite);
  return false;
}

// A header with no data after it: a directory, a link, an empty file.
EntryResult WriteBareEntry(ArchiveContext& context, Rar5FileRecord& file) {
  return WriteHeader(context, file) ? EntryResult::newChain : EntryResult::failed;
}

EntryResult WriteLink(ArchiveContext& context, const char* path, Rar5FileRecord& file) {
  char target[kLinkTargetSize];
  size_t length = 0;
  if (ReadLinkTarget(path, target, sizeof target, &length) != 0 || length == 0)
    return SkipMissingFile(context, path) ? EntryResult::newChain : EntryResult::failed;
  file.link = true;
  file.linkTarget.assign(target, length);
  return WriteBareEntry(context, file);
}

// One file whose input is open in context.inputHandle.
struct Rar5FileWrite {
  const char* path;
  int chainStart;
  int64_t size;
  Rar5FileRecord file;
  int32_t headerStart = 0;
  int32_t dataStart = 0;
};

// The coded data, from a worker or the host's encoder; false on failure.
// *stored when the file goes stored instead.
bool CodeFileData(ArchiveContext& context, Rar5FileWrite& w, bool* stored) {
  Encoder* const enc = HostEncoder(context);
  if (enc == nullptr) {
    SetStatus(context, status::noMemory);
    return false;
  }
  if (StoresOnly(enc->settings)) {
    *stored = true;
    return true;
  }
  const bool coded = w.chainStart != 0 && ReplayEntryData(context, w.path, w.size);
  // A worker's look leaves the open file with the worker until now.
  if (!coded && context.inputHandle == kInvalidHandle) return FailEntry(context);
  if (!coded) CompressRar5Data(*enc, HostEntryCoding(context), w.size, w.chainStart);
  if (context.archiveStatus != 0) return false;
  const OutputState& out = enc->out;
  if (out.incompressible != 0 || out.grownFlag != 0 || out.packedSize >= w.size) {
    *stored = true;
    enc->rar5.reset();  // the next entry starts a new window
    return true;
  }
  if (out.consumedBytes != w.size) return FailEntry(context);
  *stored = false;
  w.file.packedSize = static_cast<uint64_t>(out.packedSize);
  w.file.crc = ~out.fileCrc;
  return true;
}

EntryResult WriteFile(ArchiveContext& context, Rar5FileWrite& w) {
  Rar5FileRecord& file = w.file;
  file.unpackedSize = static_cast<uint64_t>(w.size);
  if (w.size == 0) return WriteBareEntry(context, file);
  // The packed data never ends up larger than a stored copy.
  file.fixedWidth = VintWidth(static_cast<uint64_t>(w.size));
  Encoder* const enc = HostEncoder(context);
  const uint32_t dictionary = static_cast<uint32_t>(context.compression.dictionarySize) * 1024u;
  const uint64_t expected = context.solidArchive != 0 && enc != nullptr ? enc->settings.chainBytes
                                                                        : static_cast<uint64_t>(w.size);
  file.dictionaryLog = DictionaryLogOf(Rar5WindowFor(dictionary, expected));
  w.headerStart = ArchivePosition(context);
  if (w.headerStart < 0 || !WriteHeader(context, file)) return EntryResult::failed;
  w.dataStart = ArchivePosition(context);
  if (w.dataStart < 0) {
    FailEntry(context);
    return EntryResult::failed;
  }

  bool stored = false;
  if (!CodeFileData(context, w, &stored)) return EntryResult::failed;
  if (stored) {
    if (ArchivePosition(context) != w.dataStart && !ArchiveCut(context, w.dataStart)) {
      FailEntry(context);
      return EntryResult::failed;
    }
    uint32_t crc = 0;
    if (!StoreEntryData(context, w.size, &crc, true)) return EntryResult::failed;
    file.method = 0;
    file.solid = false;
    file.packedSize = static_cast<uint64_t>(w.size);
    file.crc = ~crc;
  } else {
    file.method = static_cast<unsigned>(Rar5LevelOfType(context.compression.compressionType));
    file.solid = w.chainStart == 0;
  }
  const int64_t dataEnd = int64_t{w.dataStart} + static_cast<int64_t>(file.packedSize);
  if (dataEnd > INT32_MAX || ArchivePosition(context) != dataEnd) {
    FailEntry(context);
    return EntryResult::failed;
  }
  std::vector<uint8_t> bytes;
  AppendRar5FileHeader(bytes, file);
  if (int64_t{w.headerStart} + static_cast<int64_t>(bytes.size()) != w.dataStart ||
      !ArchivePatch(context, w.headerStart, bytes.data(), static_cast<int32_t>(bytes.size()))) {
    FailEntry(context);
    return EntryResult::failed;
  }
  return stored ? EntryResult::newChain : EntryResult::continues;
}

}  // namespace

uint32_t Rar5WindowFor(uint32_t dictionary, uint64_t expectedBytes) {
  const uint64_t needed = std::bit_ceil(std::max<uint64_t>(std::min<uint64_t>(expectedBytes, 1ull << 40), 1));
  return static_cast<uint32_t>(std::min<uint64_t>(dictionary, needed));
}

EntryResult AddRar5Path(ArchiveContext& context, const char* path, const char* storedName, int chainStart) {
  EntryStat entry{};
  InputFileFacts facts{};
  int error = 0;
  // A file a worker codes is opened and described there, once; its open
  // file comes to the entry with the worker's data.
  const bool atWorker = TakeWorkerLook(context, path, &entry, &facts, &error);
  FileHandle input = atWorker ? kInvalidHandle : OpenEntry(path, context.followLinks != 0, &entry, &facts, &error);
  if (input == kInvalidHandle && error != 0) {
    if (!SkipMissingFile(context, path)) return EntryResult::failed;
    return chainStart != 0 ? EntryResult::newChain : EntryResult::continues;
  }
  Rar5FileWrite w{path, chainStart, facts.size, {}};
  if (!DescribeEntry(context, storedName, entry, &w.file)) {
    if (input != kInvalidHandle) FileClose(input);
    return EntryResult::failed;
  }
  if (input == kInvalidHandle) {
    if (entry.link) return WriteLink(context, path, w.file);
    if (entry.directory) {
      w.file.directory = true;
      return WriteBareEntry(context, w.file);
    }
    if (!atWorker) {
      // A file the first look could not open is opened once more; what
      // still does not open (or is no regular file) is a read failure.
      input = OpenInputFile(path, &facts);
      if (input == kInvalidHandle) {
        FailEntry(context);
        return EntryResult::failed;
      }
      w.size = facts.size;
    }
  }
  // Files of 2 GB or more are beyond the 32-bit positions of the writer.
  if (facts.size > INT32_MAX) {
    if (input != kInvalidHandle) FileClose(input);
    FailEntry(context);
    return EntryResult::failed;
  }
  context.inputHandle = input;
  const EntryResult result = WriteFile(context, w);
  if (context.inputHandle != kInvalidHandle) FileClose(context.inputHandle);
  context.inputHandle = kInvalidHandle;
  return result;
}
