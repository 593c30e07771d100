// RAR 5 entries: the header goes first with room for its final sizes, the
// data follows, and the header is written again over the first.
#include "format/rar5_entry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "compress/encoder.h"
#include "compress/rar5_cipher.h"
#include "compress/rar5_data.h"
#include "format/add_path.h"
#include "format/entry_header.h"
#include "format/entry_workers.h"
#include "format/host_encoder.h"
#include "format/rar5_headers.h"
#include "format/store_entry.h"
#include "interface/archive_output.h"
#include "interface/callbacks.h"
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

// A header with no data after it: a directory, a link, an empty file. An
// empty file carries the chain on (marked solid within it); after a
// directory or a link one reader starts its window anew, so the chain ends.
EntryResult WriteBareEntry(ArchiveContext& context, Rar5FileRecord& file, int chainStart) {
  const bool keepsChain = !file.directory && !file.link;
  if (keepsChain) file.solid = chainStart == 0;
  if (!WriteHeader(context, file)) return EntryResult::failed;
  return keepsChain && chainStart == 0 ? EntryResult::continues : EntryResult::newChain;
}

EntryResult WriteLink(ArchiveContext& context, const char* path, Rar5FileRecord& file, int chainStart) {
  char target[kLinkTargetSize];
  size_t length = 0;
  if (ReadLinkTarget(path, target, sizeof target, &length) != 0 || length == 0)
    return SkipMissingFile(context, path) ? (chainStart != 0 ? EntryResult::newChain : EntryResult::continues)
                                          : EntryResult::failed;
  file.link = true;
  file.linkTarget.assign(target, length);
  return WriteBareEntry(context, file, chainStart);
}

// One file whose input is open in context.inputHandle.
struct Rar5FileWrite {
  const char* path;
  int chainStart;
  int64_t size;
  Rar5FileRecord file;
  int32_t headerStart = 0;
  int32_t dataStart = 0;
  uint64_t storedSize = 0;  // the data stored: the size, enciphered in whole blocks
};

// The entry's cipher: the write's keys (derived at its first encrypted
// entry), a fresh IV, the record readers find them in.
bool StartEntryCipher(ArchiveContext& context, Encoder& enc, Rar5FileRecord& file) {
  if (!enc.rar5Keys) {
    std::unique_ptr<Rar5Keys> keys(new (std::nothrow) Rar5Keys);
    if (!keys || !DeriveRar5Keys(context.writePassword, keys.get())) return FailEntry(context);
    enc.rar5Keys = std::move(keys);
  }
  const Rar5Keys& keys = *enc.rar5Keys;
  if (!StartRar5Encryptor(keys, enc.rar5Cipher, file.iv)) return FailEntry(context);
  file.encrypted = true;
  file.kdfLog2 = static_cast<uint8_t>(keys.log2Count);
  std::memcpy(file.salt, keys.salt, sizeof file.salt);
  std::memcpy(file.check, keys.check, sizeof file.check);
  return true;
}

// The CRC the header stores: the data's, or its tweaked form.
bool StoredCrc(ArchiveContext& context, Encoder& enc, Rar5FileRecord& file, uint32_t crc) {
  if (!file.encrypted) {
    file.crc = crc;
    return true;
  }
  return TweakRar5Crc(*enc.rar5Keys, crc, &file.crc) || FailEntry(context);
}

// The file stored enciphered, from its start: its CRC register into *crc.
bool StoreEncrypted(ArchiveContext& context, Encoder& enc, const Rar5FileWrite& w, uint32_t* crc) {
  Rar5Encryptor& cipher = enc.rar5Cipher;
  cipher.carry.clear();
  const unrar::Keys50& keys = enc.rar5Keys->keys;
  if (!unrar::StartAesCbcEncrypt(cipher.aes, keys.key, sizeof keys.key, w.file.iv)) return FailEntry(context);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(w.size, kStoreChunk)));
  std::vector<uint8_t> out;
  *crc = 0xFFFFFFFFu;
  int64_t done = 0;
  while (done < w.size) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(w.size - done, kStoreChunk));
    const int32_t n = FileReadAt(buffer.data(), want, done, context.inputHandle);
    if (n <= 0) return FailEntry(context);
    *crc = CrcUpdate(*crc, buffer.data(), static_cast<size_t>(n));
    done += n;
    out.clear();
    if (!EncryptRar5(cipher, buffer.data(), static_cast<size_t>(n), out) ||
        (done == w.size && !FinishRar5(cipher, out)))
      return FailEntry(context);
    if (!ArchiveWrite(context, out.data(), static_cast<int32_t>(out.size()))) {
      SetStatus(context, status::shortWrite);
      return false;
    }
    if (!ReportProgress(context, static_cast<int32_t>(done * 100 / w.size), n)) return false;
  }
  return true;
}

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
  if (out.incompressible != 0 || out.grownFlag != 0 || static_cast<uint64_t>(out.packedSize) >= w.storedSize) {
    *stored = true;
    enc->rar5.reset();  // the next entry starts a new window
    // A worker keeps the file open only for data that grew; data that came
    // out as large as the file is stored too, from the file opened again.
    if (context.inputHandle == kInvalidHandle) {
      InputFileFacts facts{};
      context.inputHandle = OpenInputFile(w.path, &facts);
      if (context.inputHandle == kInvalidHandle || facts.size != w.size) return FailEntry(context);
    }
    return true;
  }
  if (out.consumedBytes != w.size) return FailEntry(context);
  *stored = false;
  w.file.packedSize = static_cast<uint64_t>(out.packedSize);
  return StoredCrc(context, *enc, w.file, ~out.fileCrc);
}

EntryResult WriteFile(ArchiveContext& context, Rar5FileWrite& w) {
  Rar5FileRecord& file = w.file;
  file.unpackedSize = static_cast<uint64_t>(w.size);
  if (w.size == 0) return WriteBareEntry(context, file, w.chainStart);
  Encoder* const enc = HostEncoder(context);
  if (enc == nullptr) {
    SetStatus(context, status::noMemory);
    return EntryResult::failed;
  }
  const bool encrypted = context.encryptionFlag != 0;
  if (encrypted && !StartEntryCipher(context, *enc, file)) return EntryResult::failed;
  w.storedSize = encrypted ? Rar5EncryptedSize(static_cast<uint64_t>(w.size)) : static_cast<uint64_t>(w.size);
  // The packed data never ends up larger than a stored copy.
  file.fixedWidth = VintWidth(w.storedSize);
  const uint32_t dictionary = static_cast<uint32_t>(context.compression.dictionarySize) * 1024u;
  const uint64_t expected = context.solidArchive != 0 ? enc->settings.chainBytes : static_cast<uint64_t>(w.size);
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
    const bool copied = encrypted ? StoreEncrypted(context, *enc, w, &crc) : StoreEntryData(context, w.size, &crc, true);
    if (!copied) return EntryResult::failed;
    file.method = 0;
    file.solid = false;
    file.packedSize = w.storedSize;
    if (!StoredCrc(context, *enc, file, ~crc)) return EntryResult::failed;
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
    if (entry.link) return WriteLink(context, path, w.file, chainStart);
    if (entry.directory) {
      w.file.directory = true;
      return WriteBareEntry(context, w.file, chainStart);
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
