// Opens the input as an archive, lists every entry and tests it, with a
// password set so that the deciphering paths run too (the seeds' three).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/rar5_checksums.h"
#include "unrar/crc32.h"
#include "unrar/unrar.h"

namespace {

const std::string& ArchivePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/unrar_fuzz_" + std::to_string(getpid()) + ".rar";
  }();
  return path;
}

// libFuzzer ends a timed run through exit(): the input file goes with it.
void RemoveArchive() { std::remove(ArchivePath().c_str()); }

int UNRAR_CALL Answer(unsigned msg, RAR_LPARAM, RAR_LPARAM, RAR_LPARAM) {
  return msg == UCM_CHANGEVOLUME ? -1 : 0;  // no further volumes
}

// Header checksums stop most mutations of header fields at the door. For
// inputs that start with an odd byte, every block header's checksum is made
// right first, so that the fields behind it are exercised too.
std::vector<uint8_t> WithHeaderChecksums(const uint8_t* data, size_t size) {
  std::vector<uint8_t> a(data, data + size);
  static const uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  static const uint8_t kRar5Marker[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  if (a.size() >= 8 && std::memcmp(a.data(), kRar5Marker, 8) == 0) {
    testing_support::RepairRar5Checksums(a);
    return a;
  }
  if (a.size() < 7 || std::memcmp(a.data(), kMarker, 7) != 0) return a;
  size_t pos = 7;
  while (pos + 7 <= a.size()) {
    const size_t headSize = a[pos + 5] | a[pos + 6] << 8;
    if (headSize < 7 || pos + headSize > a.size()) break;
    const uint8_t type = a[pos + 2];
    const uint16_t flags = static_cast<uint16_t>(a[pos + 3] | a[pos + 4] << 8);
    // The main header's checksum covers 11 bytes, an entry's with a comment its fixed part and name.
    size_t covered = headSize;
    if (type == 0x73) covered = 13;
    uint64_t dataSize = 0;
    if ((type == 0x74 || (flags & 0x8000)) && headSize >= 11)
      dataSize = a[pos + 7] | a[pos + 8] << 8 | a[pos + 9] << 16 | uint64_t{a[pos + 10]} << 24;
    if (covered >= 3 && covered <= headSize) {
      const uint16_t crc = static_cast<uint16_t>(~unrar::Crc32Update(0xFFFFFFFFu, &a[pos + 2], covered - 2));
      a[pos] = static_cast<uint8_t>(crc);
      a[pos + 1] = static_cast<uint8_t>(crc >> 8);
    }
    pos += headSize + (type == 0x73 ? 0 : dataSize);
  }
  return a;
}

}  // namespace

// The decoders ask for their windows and models with nothrow allocations and
// answer "out of memory" when they get null; the sanitizer's default would
// stop the run there instead.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& path = ArchivePath();
  static const bool removedAtExit = std::atexit(RemoveArchive) == 0;
  (void)removedAtExit;
  std::vector<uint8_t> bytes;
  if (size > 0 && (data[0] & 1)) {
    bytes = WithHeaderChecksums(data + 1, size - 1);
  } else {
    bytes.assign(data, data + size);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  // The seeds' passwords, each tried while the one before it was refused
  // (a check that failed, or enciphered data that did not decode).
  for (const char* password : {"password", "test", "12345678"}) {
    bool refused = false;
    for (unsigned mode : {RAR_OM_LIST, RAR_OM_EXTRACT}) {
      char comment[512];
      RAROpenArchiveData open{};
      open.ArcName = path.c_str();
      open.OpenMode = mode;
      open.CmtBuf = comment;
      open.CmtBufSize = sizeof comment;
      void* handle = RAROpenArchive(&open);
      if (!handle) continue;
      RARSetCallback(handle, Answer, 0);
      RARSetPassword(handle, password);
      auto header = std::make_unique<RARHeaderDataEx>();
      header->CmtBuf = comment;
      header->CmtBufSize = sizeof comment;
      int rc = ERAR_SUCCESS;
      for (int n = 0; n < 1000 && (rc = RARReadHeaderEx(handle, header.get())) == ERAR_SUCCESS; n++) {
        const int result = RARProcessFile(handle, mode == RAR_OM_LIST ? RAR_SKIP : RAR_TEST, nullptr, nullptr);
        if (result == ERAR_BAD_PASSWORD || (result == ERAR_BAD_DATA && (header->Flags & RHDF_ENCRYPTED))) refused = true;
      }
      if (rc == ERAR_BAD_PASSWORD) refused = true;
      RARCloseArchive(handle);
    }
    if (!refused) break;
  }
  return 0;
}
