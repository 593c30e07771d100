// Stored copies of files.
#include "format/store_entry.h"

#include <cstring>
#include <memory>
#include <new>

#include "compress/cipher.h"
#include "common/checksum.h"
#include "interface/archive_output.h"
#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/status.h"

namespace {

// A password alone does not give block padding: an entry with encryptionFlag set but a
// cipherVersion below 20 goes through the stream cipher, which keeps its length.
bool BlockCipherOn(ArchiveContext& context) { return context.encryptionFlag != 0 && context.cipherVersion >= 20; }

// The host's progress callback for a stored file; false when it cancels.
bool ReportStoreProgress(ArchiveContext& context, int64_t done, int64_t size, int32_t chunk) {
  // The product is taken in 64 bits, so files past 2 GB do not overflow it; a size of 0 counts as
  // finished and avoids the division.
  auto percent = static_cast<int32_t>(size > 0 ? done * 100 / size : 100);
  return ReportProgress(context, percent, chunk);
}

}  // namespace

// Must agree with what the two writers below put out: 17 bytes become 32, 16 stay 16, and 0 stays
// 0.
int64_t StoredPackedSize(ArchiveContext& context, int64_t size) {
  return BlockCipherOn(context) ? (size + 15) / 16 * 16 : size;
}

bool StoreEntryBytes(ArchiveContext& context, const uint8_t* data, int32_t size) {
  // A private copy lets the cipher work in place while data stays const. The 16 spare bytes hold
  // the pad, which is at most 15.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 16]);
  if (!buffer) {
    SetStatus(context, status::noMemory);
    return false;
  }
  memcpy(buffer.get(), data, static_cast<size_t>(size));
  int32_t count = size;
  if (context.encryptionFlag != 0) {
    CipherState cipher{};
    PrepareCryptKeys(cipher, context.writePassword);
    if (context.cipherVersion >= 20) {
      count = (size + 15) / 16 * 16;
      // The array comes uninitialised from new, so the tail needs filling before it is enciphered:
      // size 20 gives count 32 and 12 zero bytes.
      memset(buffer.get() + size, 0, static_cast<size_t>(count - size));
      for (int32_t i = 0; i < count; i += 16) EncipherBlock(cipher, buffer.get() + i);
    } else {
      EncipherStream(cipher, buffer.get(), size);
    }
  }
  if (!ArchiveWrite(context, buffer.get(), count)) {
    SetStatus(context, status::shortWrite);
    return false;
  }
  return true;
}

bool StoreEntryData(ArchiveContext& context, int64_t size, uint32_t* crc, bool reportProgress) {
  // Has to exceed kStoreChunk by at least 15 bytes, the largest pad written behind a chunk.
  constexpr size_t kBufferSize = 65536;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBufferSize]);
  if (!buffer) {
    SetStatus(context, status::noMemory);
    return false;
  }
  const bool encrypt = context.encryptionFlag != 0;
  CipherState cipher{};
  if (encrypt) PrepareCryptKeys(cipher, context.writePassword);
  // From the file's start, whatever was read of it before.
  *crc = 0xFFFFFFFFu;
  // Counts plain bytes and doubles as the read offset. With size 0 the loop never runs: nothing is
  // written and crc keeps its starting value.
  int64_t done = 0;
  while (done < size) {
    // A full chunk is 2032 cipher blocks and needs no pad; size 40001 gives chunks of 32512 and
    // 7489, the latter padded to 7504.
    const auto want = static_cast<int32_t>(size - done < kStoreChunk ? size - done : kStoreChunk);
    int32_t n = FileReadAt(buffer.get(), want, done, context.inputHandle);
    if (n <= 0) {
      SetStatus(context, status::fileError);
      return false;
    }
    int32_t count = n;
    if (encrypt && context.cipherVersion >= 20 && n % 16 != 0) {
      // Whole blocks only; the pad is zeros so that no stale memory leaves
      // the process.
      count = (n + 15) / 16 * 16;
      memset(buffer.get() + n, 0, static_cast<size_t>(count - n));
    }
    *crc = CrcUpdate(*crc, buffer.get(), static_cast<size_t>(n));
    // The CRC had to come first, since enciphering overwrites the plain bytes; it took n bytes,
    // not count, so the pad stays out of it.
    if (encrypt) {
      if (context.cipherVersion >= 20) {
        for (int32_t i = 0; i < count; i += 16) EncipherBlock(cipher, buffer.get() + i);
      } else {
        EncipherStream(cipher, buffer.get(), n);
      }
    }
    if (!ArchiveWrite(context, buffer.get(), count)) {
      SetStatus(context, status::shortWrite);
      return false;
    }
    // Advances by n, as adding the padded count would skip bytes of the file.
    done += n;
    if (reportProgress && !ReportStoreProgress(context, done, size, n)) return false;
  }
  return true;
}
