// The ciphers: RAR 1.5 entries enciphered here are deciphered here and by
// the independent readers.
#include "unrar/crypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "compress/tests/rar15_harness.h"
#include "testing/rar20_test_writer.h"
#include "unrar/unrar.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::TempDir;

std::vector<int> TestAll(const std::string& archive, const char* password) {
  std::vector<int> results;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  EXPECT_NE(h, nullptr);
  if (!h) return results;
  RARSetPassword(h, password);
  auto header = std::make_unique<RARHeaderDataEx>();
  while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS)
    results.push_back(RARProcessFile(h, RAR_TEST, nullptr, nullptr));
  RARCloseArchive(h);
  return results;
}

// The entry's version decides the cipher, not a salt in its header: a
// version 20 entry with the salt flag is RAR 2.0 cipher, as every
// independent reader deciphers it.
TEST(UnrarCipher, AVersion20EntryWithASaltIsTheRar20Cipher) {
  EXPECT_EQ(TestAll(testing_support::FixturePath("rar20-cipher-salt.rar"), "secret"),
            (std::vector<int>{ERAR_SUCCESS, ERAR_SUCCESS}));
  EXPECT_EQ(TestAll(testing_support::FixturePath("rar20-cipher-salt.rar"), "wrong"),
            (std::vector<int>{ERAR_BAD_DATA, ERAR_BAD_DATA}));
}

// A solid RAR 1.5 archive with a password: two compressed entries of one
// chain and a stored one, each enciphered from a fresh key.
TEST(UnrarCipher, Rar15EntriesDecipherHereAndInTheIndependentReaders) {
  TempDir dir;
  const std::string password = "s3cret pass";
  rar15_harness::Rar15Stream stream;
  std::vector<rar20_test::Entry> entries(3);
  entries[0].name = "first.txt";
  entries[0].content = testing_support::TextBytes(20000, 5);
  entries[1].name = "second.txt";
  entries[1].content = testing_support::TextBytes(9000, 5);  // matches the first
  entries[2].name = "stored.bin";
  entries[2].content = testing_support::RandomBytes(3000, 6);
  for (size_t i = 0; i < entries.size(); i++) {
    rar20_test::Entry& e = entries[i];
    e.unpVer = 15;
    e.flags = static_cast<uint16_t>(0x0004 | (i == 1 ? 0x0010 : 0));
    if (i < 2) {
      e.packed = stream.Compress(e.content, i == 0);
    } else {
      e.method = 0x30;
      e.packed = e.content;
    }
    unrar::StreamCipher cipher;
    cipher.SetKey(password);
    cipher.Apply(e.packed.data(), e.packed.size());
    testing_support::WriteFileBytes(dir / ("expected/" + e.name), e.content);
  }
  const std::string archive = dir / "secret15.rar";
  testing_support::WriteFileBytes(archive, rar20_test::BuildArchive(entries, 0x0008));

  EXPECT_EQ(TestAll(archive, password.c_str()), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(TestAll(archive, "wrong"), (std::vector<int>{ERAR_BAD_DATA, ERAR_BAD_DATA, ERAR_BAD_DATA}));
  // 7z has no RAR 1.5 cipher ("unsupported method"): the other two check it.
  const auto oracle = testing_support::OracleVerify(archive, dir / "expected", password, "unrar,unar");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
}

}  // namespace
