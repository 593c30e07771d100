// Compresses files the way the per-file compressor does for RAR 2.0 data
// (chains, table switches, storing data that grew) and wraps the result in a
// test archive, so that whole streams can be checked by the readers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rar_blocks.h"
#include "compress/block_encoder.h"
#include "compress/cipher.h"
#include "compress/compressor.h"
#include "compress/encoder.h"
#include "compress/output.h"
#include "compress/entry_data.h"
#include "format/host_encoder.h"
#include "interface/context.h"
#include "testing/test_archive.h"
#include "testing/test_context.h"
#include "testing/test_support.h"

namespace compress_harness {

// CompressFiles copies these into a fresh context. The defaults give a 1024 KB dictionary,
// separate chains and no encryption, since an empty password leaves the encryption flag alone.
struct Settings {
  int32_t dictionaryKb = 1024;
  int32_t type = 1;
  bool solid = false;
  std::string password;
  bool keepCompressed = false;  // never fall back to storing
  int32_t multimedia = 0;       // audio blocks where they are smaller
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. It tells only
// whether a password is set, not its text.
inline void PrintTo(const Settings& s, std::ostream* os) {
  *os << s.dictionaryKb << " KB, type " << s.type << (s.solid ? ", solid" : "")
      << (s.password.empty() ? "" : ", password");
}

inline int DictionaryCode(int32_t kb) {
  return rar_block::DictionaryField(static_cast<uint32_t>(kb)) >> rar_block::kDictionaryShift;
}

// After a failure, status is non-zero and entries holds just the files finished before it.
struct Result {
  std::vector<test_archive::Entry> entries;
  int32_t status = 0;
};

inline Result CompressFiles(const testing_support::TempDir& dir, const std::vector<std::vector<uint8_t>>& files,
                            const Settings& s) {
  Result result;
  ArchiveContext context = testing_support::FreshContext();
  context.compression.archiveFormat = 5;
  context.compression.dictionarySize = s.dictionaryKb;
  context.compression.compressionType = s.type;
  context.compression.multimedia = s.multimedia;
  context.solidArchive = s.solid ? 1 : 0;
  if (!s.password.empty()) {
    std::snprintf(context.writePassword, sizeof context.writePassword, "%s", s.password.c_str());
    context.encryptionFlag = 1;
    context.cipherVersion = 20;
  }
  std::string streamPath = dir / "stream.bin";
  context.archiveHandle = FileOpen(streamPath.c_str(), "wb");
  if (!BeginCompressor(context)) {
    result.status = context.archiveStatus;
    EndCompressor(context);
    FileClose(context.archiveHandle);
    return result;
  }
  // True when the next file must not refer to earlier data: at the start, after an empty or stored
  // file, and after every file unless the archive is solid.
  bool chainStart = true;
  for (size_t i = 0; i < files.size(); i++) {
    const std::vector<uint8_t>& data = files[i];
    test_archive::Entry e{"file" + std::to_string(i), {}, static_cast<uint32_t>(data.size()),
                          test_archive::Crc(data), 0, DictionaryCode(s.dictionaryKb)};
    if (context.encryptionFlag) e.flags |= 0x04;
    // An empty file never reaches the compressor; its entry has no packed bytes and a CRC of 0.
    if (data.empty()) {
      e.crc = 0;
      result.entries.push_back(e);
      chainStart = true;
      continue;
    }
    std::string inPath = dir / ("in" + std::to_string(i));
    testing_support::WriteFileBytes(inPath, data);
    context.inputHandle = FileOpen(inPath.c_str(), "rb");
    // All files go into one stream, so the offsets before and after the call delimit this file's
    // packed bytes.
    int32_t start = FileTell(context.archiveHandle);
    CompressData(*HostEncoder(context), HostEntryCoding(context), static_cast<int64_t>(data.size()),
                 chainStart ? 1 : 0);
    FileClose(context.inputHandle);
    if (context.archiveStatus != 0) break;
    EXPECT_EQ(~HostEncoder(context)->out.fileCrc, e.crc);
    int32_t end = FileTell(context.archiveHandle);
    // Closing flushes buffered output, so the read below sees all of it. The stream is then
    // reopened and moved to its end, where the next file's start offset is taken.
    FileClose(context.archiveHandle);
    std::vector<uint8_t> all = testing_support::ReadFileBytes(streamPath);
    context.archiveHandle = FileOpen(streamPath.c_str(), "v");
    FileSeek(context.archiveHandle, 0, 2);
    if (HostEncoder(context)->out.grownFlag && !s.keepCompressed) {
      // Stored instead; the next file starts a new chain.
      e.method = 0x30;
      e.packed = data;
      if (context.encryptionFlag) {
        // Encryption works on whole 16-byte blocks, so the data is zero-padded: 20 bytes become
        // (20 + 15) / 16 * 16 = 32. The entry's unpacked size stays 20.
        e.packed.resize((data.size() + 15) / 16 * 16, 0);
        // The keys are set up anew for each stored entry, so no cipher state carries over from
        // another file.
        CipherState cipher{};
        PrepareCryptKeys(cipher, context.writePassword);
        for (size_t b = 0; b < e.packed.size(); b += 16) EncipherBlock(cipher, e.packed.data() + b);
      }
      chainStart = true;
    } else {
      e.packed.assign(all.begin() + start, all.begin() + end);
      EXPECT_EQ(static_cast<int32_t>(e.packed.size()), HostEncoder(context)->out.packedSize);
      // Must come before the update below: chainStart still holds the value CompressData was
      // given, so the flag marks exactly the entries that continue a chain.
      if (!chainStart) e.flags |= 0x10;
      chainStart = !s.solid;
    }
    result.entries.push_back(e);
  }
  result.status = context.archiveStatus;
  EndCompressor(context);
  FileClose(context.archiveHandle);
  return result;
}

}  // namespace compress_harness
