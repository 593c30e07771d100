// RAR 5 entries that carry a BLAKE2sp digest instead of a CRC-32: the data
// is checked against it. The archive is built here, header by header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/crc32.h"
#include "unrar/unrar.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutVint(Bytes& b, uint64_t v) {
  do {
    b.push_back(static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
    v >>= 7;
  } while (v != 0);
}

// One header: CRC-32, size, then BODY (type, flags and the rest).
void PutHeader(Bytes& out, const Bytes& body) {
  Bytes h;
  PutVint(h, body.size());
  h.insert(h.end(), body.begin(), body.end());
  const uint32_t crc = ~unrar::Crc32Update(0xFFFFFFFFu, h.data(), h.size());
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  out.insert(out.end(), h.begin(), h.end());
}

// A stored entry named hello.txt holding DATA, with only a BLAKE2sp digest.
Bytes ArchiveWithDigest(const std::string& data, const Bytes& digest) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  PutHeader(out, {1, 0, 0});  // main header: no flags
  Bytes extra;
  Bytes record = {2, 0};  // hash record, BLAKE2sp
  record.insert(record.end(), digest.begin(), digest.end());
  PutVint(extra, record.size());
  extra.insert(extra.end(), record.begin(), record.end());
  Bytes file = {2, 0x03};  // file header with extra area and data
  PutVint(file, extra.size());
  PutVint(file, data.size());
  file.push_back(0);                 // no time, no CRC-32
  PutVint(file, data.size());
  PutVint(file, 0644);
  file.push_back(0);                 // stored
  file.push_back(1);                 // Unix
  const std::string name = "hello.txt";
  PutVint(file, name.size());
  file.insert(file.end(), name.begin(), name.end());
  file.insert(file.end(), extra.begin(), extra.end());
  PutHeader(out, file);
  out.insert(out.end(), data.begin(), data.end());
  PutHeader(out, {5, 0, 0});
  return out;
}

Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return b;
}

int TestFirstEntry(const std::string& path) {
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  if (!h) return -1;
  RARHeaderData header{};
  int rc = RARReadHeader(h, &header);
  if (rc == ERAR_SUCCESS) rc = RARProcessFile(h, RAR_TEST, nullptr, nullptr);
  RARCloseArchive(h);
  return rc;
}

TEST(Rar5Hash, Blake2spDigestIsChecked) {
  // BLAKE2sp of the text, from an independent implementation.
  const Bytes digest = FromHex("b7171e34094c38df9434e344d9f079ab091cf51c48e3764bc20e9ca08c54ec9f");
  testing_support::TempDir dir;
  struct Case {
    const char* what;
    std::string data;
    int result;
  };
  const Case cases[] = {
      {"intact", "Hello, world!\n", ERAR_SUCCESS},
      {"one byte changed", "Hello, world?\n", ERAR_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "hash.rar";
    testing_support::WriteFileBytes(path, ArchiveWithDigest(c.data, digest));
    EXPECT_EQ(TestFirstEntry(path), c.result);
  }
}

}  // namespace
