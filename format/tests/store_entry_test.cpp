// Stored copies: sizes with either cipher, the CRC, and pad bytes that are
// zeros rather than whatever memory held.
#include "format/store_entry.h"
#include "testing/test_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress/cipher.h"
#include "common/checksum.h"
#include "interface/context.h"
#include "testing/test_support.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

struct Stored {
  bool result;
  std::vector<uint8_t> bytes;
};

// Stores `data` through StoreEntryData with the given cipher (0 = none).
Stored Store(const std::vector<uint8_t>& data, int cipherVersion) {
  TempDir dir;
  WriteFileBytes(dir / "in", data);
  ArchiveContext context = testing_support::FreshContext();
  context.encryptionFlag = cipherVersion != 0 ? 1 : 0;
  context.cipherVersion = cipherVersion;
  strcpy(context.writePassword, "secret");
  context.inputHandle = FileOpen((dir / "in").c_str(), "rb");
  context.archiveHandle = FileOpen((dir / "out").c_str(), "wb");
  uint32_t storedCrc = 0;
  Stored stored{StoreEntryData(context, static_cast<int64_t>(data.size()), &storedCrc), {}};
  // Both files are closed before the output is read back, so that it is complete.
  FileClose(context.inputHandle);
  FileClose(context.archiveHandle);
  stored.bytes = ReadFileBytes(dir / "out");
  // The expected value is the running CRC of the plain input, without a final inversion; for empty
  // input it is the start value. Neither enciphering nor padding changes it.
  const uint32_t crc = data.empty() ? 0xFFFFFFFFu : CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(storedCrc, crc);
  return stored;
}

TEST(StoreEntryTest, SizesByCipher) {
  struct Case {
    size_t size;
    int cipher;
    size_t written;
  };
  // Cipher 20 rounds up to 16-byte blocks: 100 becomes 112, 32512 (2032 blocks) stays, and 32513
  // becomes 32528. Cipher 15 and no cipher keep the size, and empty input writes nothing.
  const Case cases[] = {{100, 20, 112}, {100, 15, 100},     {100, 0, 100},       {0, 20, 0},
                        {32512, 20, 32512}, {32513, 20, 32528}, {70000, 15, 70000}};
  for (const Case& c : cases) {
    Stored s = Store(testing_support::RandomBytes(c.size, 3), c.cipher);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.bytes.size(), c.written) << c.size << " cipher " << c.cipher;
    // The size computed in advance must equal the bytes really written, so both are checked
    // against the same table.
    ArchiveContext context = testing_support::FreshContext();
    context.cipherVersion = c.cipher;
    context.encryptionFlag = c.cipher != 0;
    EXPECT_EQ(StoredPackedSize(context, static_cast<int64_t>(c.size)), static_cast<int64_t>(c.written));
  }
}

TEST(StoreEntryTest, PlainCopyIsTheFile) {
  auto data = testing_support::RandomBytes(100000, 4);
  EXPECT_EQ(Store(data, 0).bytes, data);
}

TEST(StoreEntryTest, BlockCipherPadIsZeros) {
  // The first chunk fills the whole buffer; the last, short one must not
  // carry bytes of the chunk before it.
  auto data = testing_support::RandomBytes(kStoreChunk + 100, 5);
  Stored s = Store(data, 20);
  // Stops the test on a wrong size; the loop below steps through whole 16-byte blocks and would
  // otherwise run past the end.
  ASSERT_EQ(s.bytes.size(), static_cast<size_t>(kStoreChunk + 112));
  CipherState cipher{};
  // Must be the password that Store puts into the context, or the blocks decipher to noise.
  PrepareCryptKeys(cipher, "secret");
  for (size_t i = 0; i < s.bytes.size(); i += 16) DecipherBlock(cipher, s.bytes.data() + i);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), s.bytes.begin()));
  // The last 100 bytes fill up to 112, which leaves 12 pad bytes to check after deciphering.
  for (size_t i = data.size(); i < s.bytes.size(); i++) EXPECT_EQ(s.bytes[i], 0) << i;
}

// The input holds 1000 bytes where 2000 are announced. The copy must return false and set status 5
// rather than write a short entry as if it were whole.
TEST(StoreEntryTest, FileShorterThanItsHeaderSaysFails) {
  TempDir dir;
  WriteFileBytes(dir / "in", testing_support::RandomBytes(1000, 6));
  ArchiveContext context = testing_support::FreshContext();
  context.inputHandle = FileOpen((dir / "in").c_str(), "rb");
  context.archiveHandle = FileOpen((dir / "out").c_str(), "wb");
  uint32_t crc = 0;
  EXPECT_FALSE(StoreEntryData(context, 2000, &crc));
  EXPECT_EQ(context.archiveStatus, 5);
  FileClose(context.inputHandle);
  FileClose(context.archiveHandle);
}

}  // namespace
