// One file into the archive: provisional header, compressed data, a stored
// copy when the data grew, then the final header written over the first.
#include "format/compress_entry.h"

#include "compress/block_encoder.h"
#include "compress/cipher.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/entry_data.h"
#include "compress/output.h"
#include "compress/rar15_coder.h"
#include "format/entry_header.h"
#include "format/entry_workers.h"
#include "format/file_attributes.h"
#include "format/host_encoder.h"
#include "format/store_entry.h"
#include "interface/archive_output.h"
#include "interface/context.h"
#include "interface/status.h"

namespace {

constexpr int kVersion15 = 15;
constexpr int kVersion20 = 20;

// How one entry is written: RAR 2.0 data, or RAR 1.5 data whose chain rolls
// back over a file that had to be stored.
struct EntryFormat {
  int version;
  bool rar15;
  bool storeNow = false;  // a deferred file: stored without trying to compress it
};
constexpr EntryFormat kRar20{kVersion20, false};
constexpr EntryFormat kRar15{kVersion15, true};
constexpr EntryFormat kRar15Stored{kVersion15, true, true};

// The input file's size, or -1 when it is 2 GB or more (the 32-bit
// positions of the file primitives cannot reach its end).
int64_t InputSize(const InputFileFacts& facts) { return facts.size > INT32_MAX ? -1 : facts.size; }

}  // namespace

namespace {

// One entry on its way into the archive, from the provisional header to
// the final one.
struct EntryWrite {
  EntryFormat format;
  const char* path;
  const char* storedName;
  uint16_t flags;
  uint16_t solidBit;
  int chainStart;
  InputFileFacts input{};
  EntryHeader header{};
  int64_t size = 0;
  int32_t headerStart = 0;
  int32_t dataStart = 0;
  bool storeOnly = false;  // compression type 0, or a deferred file
  // What the data came to: its packed size, the CRC register over the plain
  // bytes, and whether the coded data grew past the file.
  int32_t packed = 0;
  uint32_t crc = 0;
  bool grown = false;
  bool incompressible = false;  // coded in part only, then stored

  // The answer of a RAR 1.5 entry that leaves its chain as it was.
  EntryResult ChainUnchanged() const { return chainStart != 0 ? EntryResult::newChain : EntryResult::continues; }
  // Inside a solid RAR 1.5 chain an entry without compressed data makes a
  // reader lose its place in the stream: it goes after the chain.
  bool DefersUncompressed(const ArchiveContext& context) const {
    return format.rar15 && !format.storeNow && context.solidArchive != 0;
  }
};

bool FailEntry(ArchiveContext& context) {
  SetStatus(context, status::fileError);
  return false;
}

// The header's time, attributes and host, and the file's size, which is
// refused before anything of the entry is written when it would not fit.
bool StartHeader(ArchiveContext& context, EntryWrite& e, uint32_t attributes) {
  e.header.hostOs = NativeHostOs();
  e.header.fileTime = static_cast<uint32_t>(e.input.writeTime.date) << 16 | e.input.writeTime.time;
  e.header.attributes = attributes;
  e.packed = 0;
  e.size = InputSize(e.input);
  return e.size >= 0 || FailEntry(context);
}

// An empty file: its header alone, which ends a RAR 2.0 chain.
EntryResult WriteEmptyEntry(ArchiveContext& context, EntryWrite& e) {
  e.header.headFlags = e.flags | e.solidBit;
  e.header.method = kMethodCompressed;
  if (!WriteEntryHeader(context, e.header, e.storedName, e.format.version)) return EntryResult::failed;
  return e.format.rar15 ? e.ChainUnchanged() : EntryResult::newChain;
}

// The header without sizes and CRC, which keeps the place of the final one.
bool WriteProvisionalHeader(ArchiveContext& context, EntryWrite& e) {
  e.headerStart = ArchivePosition(context);
  e.header.headFlags = e.flags;
  if (e.headerStart < 0 || !WriteEntryHeader(context, e.header, e.storedName, e.format.version))
    return FailEntry(context);
  e.dataStart = ArchivePosition(context);
  return e.dataStart >= 0 || FailEntry(context);
}

// The compressed data, from a worker that coded it already or from the
// host's encoder.
bool CodeData(ArchiveContext& context, EntryWrite& e) {
  Encoder* const enc = HostEncoder(context);
  if (enc == nullptr) {
    SetStatus(context, status::noMemory);
    return false;
  }
  const bool coded = e.chainStart != 0 && ReplayEntryData(context, e.path, e.size);
  if (!coded && context.inputHandle == kInvalidHandle) return FailEntry(context);
  if (coded) {
    // written, as the encoder below would have written it
  } else if (e.format.rar15) {
    CompressRar15Data(*enc, HostEntryCoding(context), e.size, e.chainStart);
  } else {
    CompressData(*enc, HostEntryCoding(context), e.size, e.chainStart);
  }
  if (context.archiveStatus != 0) return false;
  e.packed = enc->out.packedSize;
  e.crc = enc->out.fileCrc;
  e.grown = enc->out.grownFlag != 0;
  // Incompressible data was coded only in part; its stored copy reads it
  // whole.
  e.incompressible = enc->out.incompressible != 0;
  if (e.incompressible) return true;
  // A file that grew or shrank while it was read would not match its header.
  return enc->out.consumedBytes == e.size || FailEntry(context);
}

// In a solid RAR 1.5 archive a file that does not compress is stored after
// the chain: a reader that meets a stored entry inside the chain loses its
// place in it. The compressor rolls back to its last compressed file, and
// the entry goes, header and all.
EntryResult DeferEntry(ArchiveContext& context, const EntryWrite& e) {
  if (e.chainStart == 0) RestoreCompressorState(*HostEncoder(context));
  if (!ArchiveCut(context, e.headerStart)) {
    SetStatus(context, status::fileError);
    return EntryResult::failed;
  }
  return EntryResult::deferred;
}

// The file stored in place of the data coded before (a stored copy may be
// shorter than that data).
bool StoreInstead(ArchiveContext& context, EntryWrite& e) {
  e.packed = 0;
  if (ArchivePosition(context) != e.dataStart && !ArchiveCut(context, e.dataStart)) return FailEntry(context);
  // A copy that follows a whole parse reports nothing more; one that takes
  // over from a parse cut short reports its own progress.
  if (!StoreEntryData(context, e.size, &e.crc, e.storeOnly || e.incompressible)) return false;
  // The parse that was cut short did not reach the file's end: one that
  // grew while it was read is refused here, as a whole parse refuses it.
  uint8_t past = 0;
  if (e.incompressible && FileReadAt(&past, 1, e.size, context.inputHandle) != 0) return FailEntry(context);
  const int64_t packed = StoredPackedSize(context, e.size);
  if (packed > INT32_MAX) return FailEntry(context);
  e.packed = static_cast<int32_t>(packed);
  return true;
}

// The final header over the provisional one; the archive ends where the
// entry's data ends.
bool FinishEntry(ArchiveContext& context, EntryWrite& e, uint8_t method) {
  // The data must end where the 32-bit positions of the format still reach.
  const int64_t dataEnd = static_cast<int64_t>(e.dataStart) + e.packed;
  if (e.packed < 0 || dataEnd > INT32_MAX) return FailEntry(context);
  EntryHeader& header = e.header;
  header.headFlags = method != kMethodStored || e.format.rar15 ? e.flags | e.solidBit : e.flags;
  header.packSize = static_cast<uint32_t>(e.packed);
  header.unpSize = static_cast<uint32_t>(e.size);
  header.fileCrc = ~e.crc;
  header.method = method;
  if (ArchivePosition(context) != dataEnd ||
      !RewriteEntryHeader(context, header, e.storedName, e.format.version, e.headerStart))
    return FailEntry(context);
  return true;
}

// The entry with inputHandle open; the caller closes it. RAR 2.0 data
// answers whether the next entry starts a new chain; RAR 1.5 data keeps its
// chain over a stored file (it starts one only with a compressed file) and
// carries the solid bit in either method.
EntryResult CompressOpenEntry(ArchiveContext& context, EntryWrite& e, uint32_t attributes) {
  if (!StartHeader(context, e, attributes)) return EntryResult::failed;
  const bool defer = e.DefersUncompressed(context);
  if (e.size == 0) return defer ? EntryResult::deferred : WriteEmptyEntry(context, e);
  if (!WriteProvisionalHeader(context, e)) return EntryResult::failed;
  // Compression type 0 means no compression: every file is stored.
  const Encoder* const enc = HostEncoder(context);
  e.storeOnly = (enc != nullptr && StoresOnly(enc->settings)) || e.format.storeNow;
  if (!e.storeOnly && !CodeData(context, e)) return EntryResult::failed;
  if (defer && !e.storeOnly) {
    if (e.grown) return DeferEntry(context, e);
    SaveCompressorState(*HostEncoder(context));
  }
  const bool stored = e.storeOnly || e.grown;
  if (stored && !StoreInstead(context, e)) return EntryResult::failed;
  if (!FinishEntry(context, e, stored ? kMethodStored : MethodOfType(context.compression.compressionType)))
    return EntryResult::failed;
  if (e.format.rar15) return stored ? e.ChainUnchanged() : EntryResult::continues;
  return stored ? EntryResult::newChain : EntryResult::continues;
}

EntryResult CompressEntryAs(ArchiveContext& context, EntryFormat format, const char* path, const char* storedName,
                            uint16_t flags, uint16_t solidBit, int chainStart, uint32_t attributes,
                            OpenedInput* opened) {
  EntryWrite entry{format, path, storedName, flags, solidBit, chainStart};
  const bool atWorker = opened != nullptr && opened->atWorker;
  if (atWorker) {
    context.inputHandle = kInvalidHandle;
    entry.input = opened->facts;
  } else if (opened != nullptr && opened->handle != kInvalidHandle) {
    context.inputHandle = opened->handle;
    entry.input = opened->facts;
    opened->handle = kInvalidHandle;
  } else {
    context.inputHandle = OpenInputFile(path, &entry.input);
  }
  if (context.inputHandle == kInvalidHandle && !atWorker) {
    SetStatus(context, status::fileError);
    return EntryResult::failed;
  }
  const EntryResult result = CompressOpenEntry(context, entry, attributes);
  if (context.inputHandle != kInvalidHandle) FileClose(context.inputHandle);
  context.inputHandle = kInvalidHandle;
  return result;
}

}  // namespace

EntryResult CompressEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                          uint16_t solidBit, int chainStart, uint32_t attributes, OpenedInput* opened) {
  return CompressEntryAs(context, kRar20, path, storedName, flags, solidBit, chainStart, attributes, opened);
}

EntryResult CompressEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                          int chainStart, uint32_t attributes, OpenedInput* opened) {
  const uint16_t solidBit = chainStart != 0 ? 0 : kFlagSolid;
  return CompressEntryAs(context, kRar15, path, storedName, flags, solidBit, chainStart, attributes, opened);
}

bool StoreRar15Entry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                     uint32_t attributes, OpenedInput* opened) {
  return CompressEntryAs(context, kRar15Stored, path, storedName, flags, 0, 1, attributes, opened) !=
         EntryResult::failed;
}

bool CompressEntry(ArchiveContext& context, const char* path, const char* storedName, uint16_t flags,
                   uint32_t attributes, OpenedInput* opened) {
  return CompressEntry(context, path, storedName, flags, 0, 1, attributes, opened) != EntryResult::failed;
}
