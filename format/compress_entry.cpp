// One file into the archive: provisional header, compressed data, a stored
// copy when the data grew, then the final header written over the first.
#include "format/compress_entry.h"

#include "compress/block_encoder.h"
#include "compress/cipher.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "compress/rar15_coder.h"
#include "format/entry_header.h"
#include "format/entry_workers.h"
#include "format/file_attributes.h"
#include "format/host_encoder.h"
#include "format/store_entry.h"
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

// Size of the open input file, or -1 when it is 2 GB or more (the 32-bit
// positions of the file primitives cannot reach its end).
int64_t InputSize() {
  int32_t end = FileSeek(context.inputHandle, 0, 2);
  if (end < 0 || FileSeek(context.inputHandle, 0, 0) != 0) return -1;
  return end;
}

}  // namespace

namespace {

void BeginEntry(Encoder& enc, const EntryCoding& coding) {
  enc.entry = coding;
  ResetEntryOutput(enc);
  enc.out->fileCrc = 0xFFFFFFFFu;
  if (coding.cipherVersion != 0) PrepareCryptKeys(enc.cipher, coding.password);
}

}  // namespace

void CompressData(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart) {
  BeginEntry(enc, coding);
  if (chainStart != 0) {
    BeginFirstFile(enc);
    ResetBlockEncoder(enc);
  } else {
    BeginNextFile(enc);
  }
  ResetBitWriter(enc);
  enc.out->unpackedSize = static_cast<int32_t>(size);
  if (chainStart == 0) WriteTableSwitch(enc);
  CompressFile(enc);
  FinishBlocks(enc);
}

void CompressRar15Data(Encoder& enc, const EntryCoding& coding, int64_t size, int chainStart) {
  BeginEntry(enc, coding);
  if (chainStart != 0) {
    ResetRar15Coder(enc, Rar15Reset::full);
    BeginFirstFile(enc);
  } else {
    BeginNextFile(enc);
    ResetRar15Coder(enc, Rar15Reset::perFile);
  }
  ResetBitWriter(enc);
  enc.out->unpackedSize = static_cast<int32_t>(size);
  CompressFile(enc);
  FinishRar15Stream(enc);
}

namespace {

// The body of CompressEntry with inputHandle open; the caller closes it.
// RAR 2.0 data answers whether the next entry starts a new chain; RAR 1.5
// data keeps its chain over a stored file (it starts one only with a
// compressed file) and carries the solid bit in either method.
int CompressOpenEntry(EntryFormat format, const char* path, const char* storedName, uint16_t flags, uint16_t solidBit,
                      int chainStart, uint32_t attributes) {
  const int chainUnchanged = chainStart != 0 ? kEntryNewChain : kEntryContinues;
  uint16_t date = 0;
  uint16_t time = 0;
  if (GetFileDosTime(context.inputHandle, &date, &time) != 0) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }
  EntryHeader header{};
  header.hostOs = NativeHostOs();
  header.fileTime = static_cast<uint32_t>(date) << 16 | time;
  header.attributes = attributes;
  context.output.packedSize = 0;
  context.output.unpackedSize = 0;

  // Refused before anything of it is written: its sizes would not fit.
  const int64_t size = InputSize();
  if (size < 0) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }

  // Inside a solid RAR 1.5 chain an entry without data makes a reader lose
  // its place in the stream, as a stored one does: it goes after the chain.
  const bool deferUncompressed = format.rar15 && !format.storeNow && context.solidArchive != 0;
  if (size == 0 && deferUncompressed) return kEntryDeferred;
  if (size == 0) {
    header.headFlags = flags | solidBit;
    header.method = kMethodCompressed;
    if (WriteEntryHeader(header, storedName, format.version) == 0) return kEntryFailed;
    return format.rar15 ? chainUnchanged : kEntryNewChain;
  }

  const int32_t headerStart = FileTell(context.archiveHandle);
  header.headFlags = flags;
  if (headerStart < 0 || WriteEntryHeader(header, storedName, format.version) == 0) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }
  const int32_t dataStart = FileTell(context.archiveHandle);
  if (dataStart < 0) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }

  // Compression type 0 means no compression: every file is stored.
  const bool storeOnly = StoresOnly() != 0 || format.storeNow;
  Encoder* const enc = HostEncoder();
  if (!storeOnly && enc == nullptr) {
    SetStatus(status::noMemory);
    return kEntryFailed;
  }
  if (!storeOnly) {
    // A worker may have coded a file that starts a chain already.
    const bool coded = chainStart != 0 && ReplayEntryData(path, size);
    if (coded) {
      // written, as the encoder below would have written it
    } else if (format.rar15) {
      CompressRar15Data(*enc, HostEntryCoding(), size, chainStart);
    } else {
      CompressData(*enc, HostEntryCoding(), size, chainStart);
    }
    if (context.archiveStatus != 0) return kEntryFailed;
    // A file that grew or shrank while it was read would not match its header.
    if (context.output.consumedBytes != size) {
      SetStatus(status::fileError);
      return kEntryFailed;
    }
  }

  // In a solid RAR 1.5 archive a file that does not compress is stored
  // after the chain: a reader that meets a stored entry inside the chain
  // loses its place in it. The compressor rolls back to its last compressed
  // file, and the entry goes, header and all.
  if (deferUncompressed && !storeOnly && context.output.grownFlag != 0) {
    if (chainStart == 0) RestoreCompressorState(*enc);
    if (FileSeek(context.archiveHandle, headerStart, 0) != headerStart || FileTruncate(context.archiveHandle) == 0) {
      SetStatus(status::fileError);
      return kEntryFailed;
    }
    return kEntryDeferred;
  }
  if (deferUncompressed && !storeOnly) SaveCompressorState(*enc);

  uint8_t method = kMethodCompressed;
  if (storeOnly || context.output.grownFlag != 0) {
    context.output.packedSize = 0;
    if (FileSeek(context.archiveHandle, dataStart, 0) != dataStart) {
      SetStatus(status::fileError);
      return kEntryFailed;
    }
    if (StoreEntryData(size, storeOnly) == 0) return kEntryFailed;
    method = kMethodStored;
    const int64_t packed = StoredPackedSize(size);
    if (packed > INT32_MAX) {
      SetStatus(status::fileError);
      return kEntryFailed;
    }
    context.output.packedSize = static_cast<int32_t>(packed);
  }
  // The data must end where the 32-bit positions of the format still reach.
  const int64_t dataEnd = static_cast<int64_t>(dataStart) + context.output.packedSize;
  if (context.output.packedSize < 0 || dataEnd > INT32_MAX) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }

  header.headFlags = method == kMethodCompressed || format.rar15 ? flags | solidBit : flags;
  header.packSize = static_cast<uint32_t>(context.output.packedSize);
  header.unpSize = static_cast<uint32_t>(size);
  header.fileCrc = ~context.output.fileCrc;
  header.method = method;
  if (FileSeek(context.archiveHandle, headerStart, 0) != headerStart ||
      WriteEntryHeader(header, storedName, format.version) == 0) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }

  // A stored copy may be shorter than the compressed data written before it.
  if (FileSeek(context.archiveHandle, static_cast<int32_t>(dataEnd), 0) != dataEnd ||
      (method == kMethodStored && FileTruncate(context.archiveHandle) == 0) ||
      FileSeek(context.archiveHandle, 0, 2) != dataEnd) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }
  if (format.rar15) return method == kMethodStored ? chainUnchanged : kEntryContinues;
  return method == kMethodStored ? kEntryNewChain : kEntryContinues;
}

int CompressEntryAs(EntryFormat format, const char* path, const char* storedName, uint16_t flags,
                    uint16_t solidBit, int chainStart, uint32_t attributes) {
  context.inputHandle = FileOpen(path, "rb");
  if (context.inputHandle == kInvalidHandle) {
    SetStatus(status::fileError);
    return kEntryFailed;
  }
  int result = CompressOpenEntry(format, path, storedName, flags, solidBit, chainStart, attributes);
  FileClose(context.inputHandle);
  context.inputHandle = kInvalidHandle;
  return result;
}

}  // namespace

int CompressEntry(const char* path, const char* storedName, uint16_t flags, uint16_t solidBit,
                  int chainStart, uint32_t attributes) {
  return CompressEntryAs(kRar20, path, storedName, flags, solidBit, chainStart, attributes);
}

int CompressEntry(const char* path, const char* storedName, uint16_t flags, int chainStart,
                  uint32_t attributes) {
  const uint16_t solidBit = chainStart != 0 ? 0 : kFlagSolid;
  return CompressEntryAs(kRar15, path, storedName, flags, solidBit, chainStart, attributes);
}

int StoreRar15Entry(const char* path, const char* storedName, uint16_t flags, uint32_t attributes) {
  return CompressEntryAs(kRar15Stored, path, storedName, flags, 0, 1, attributes) != kEntryFailed ? 1 : 0;
}

int CompressEntry(const char* path, const char* storedName, uint16_t flags, uint32_t attributes) {
  return CompressEntry(path, storedName, flags, 0, 1, attributes) != kEntryFailed ? 1 : 0;
}
