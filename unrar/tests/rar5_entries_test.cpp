// RAR 5 entries built here header by header: a BLAKE2sp digest instead of
// a CRC-32 is checked; a window beyond the library's limit is not
// supported, and asked for by a header alone costs nothing.
#include <gtest/gtest.h>

#include <filesystem>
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

// One entry named hello.txt holding DATA (packed as given), with either a
// BLAKE2sp digest or no check at all.
struct EntrySpec {
  std::string data;
  uint64_t unpSize = 0;
  uint64_t compression = 0;  // stored, version 0, 128 KB
  Bytes digest;
  Bytes redirection;   // a redirection record's fields after its type
  uint8_t hostOs = 1;  // Unix
};

Bytes Rar5Archive(const EntrySpec& e) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  PutHeader(out, {1, 0, 0});  // main header: no flags
  Bytes extra;
  if (!e.digest.empty()) {
    Bytes record = {2, 0};  // hash record, BLAKE2sp
    record.insert(record.end(), e.digest.begin(), e.digest.end());
    PutVint(extra, record.size());
    extra.insert(extra.end(), record.begin(), record.end());
  }
  if (!e.redirection.empty()) {
    Bytes record = {5};
    record.insert(record.end(), e.redirection.begin(), e.redirection.end());
    PutVint(extra, record.size());
    extra.insert(extra.end(), record.begin(), record.end());
  }
  Bytes file = {2, 0x03};  // file header with extra area and data
  PutVint(file, extra.size());
  PutVint(file, e.data.size());
  file.push_back(0);                 // no time, no CRC-32
  PutVint(file, e.unpSize);
  PutVint(file, 0644);
  PutVint(file, e.compression);
  file.push_back(e.hostOs);
  const std::string name = "hello.txt";
  PutVint(file, name.size());
  file.insert(file.end(), name.begin(), name.end());
  file.insert(file.end(), extra.begin(), extra.end());
  PutHeader(out, file);
  out.insert(out.end(), e.data.begin(), e.data.end());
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

TEST(Rar5Entries, Blake2spDigestIsChecked) {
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
    EntrySpec e;
    e.data = c.data;
    e.unpSize = c.data.size();
    e.digest = digest;
    testing_support::WriteFileBytes(path, Rar5Archive(e));
    EXPECT_EQ(TestFirstEntry(path), c.result);
  }
}

// Compressed entries whose window would pass the limit (1 GB, 256 MB in
// 32-bit builds) are not supported; a header that asks for the largest
// window the limit allows, over a few bytes, is only bad data.
TEST(Rar5Entries, WindowBeyondTheLimitIsNotSupported) {
  testing_support::TempDir dir;
  struct Case {
    const char* what;
    unsigned dictionaryCode;  // 128 KB << code
    uint64_t unpSize;
    int result;
  };
  const unsigned limitCode = sizeof(void*) >= 8 ? 13 : 11;
  const Case cases[] = {
      {"4 GB of a 2 GB dictionary", 14, uint64_t{4} << 30, ERAR_UNKNOWN_FORMAT},
      {"the limit's dictionary, twice its size", limitCode + 1, (uint64_t{0x20000} << limitCode) * 2,
       ERAR_UNKNOWN_FORMAT},
      {"the limit's own size", limitCode, uint64_t{0x20000} << limitCode, ERAR_BAD_DATA},
      {"a tiny file of a 2 GB dictionary", 14, 100, ERAR_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntrySpec e;
    e.data = std::string(64, '\x5A');  // no sound block header
    e.unpSize = c.unpSize;
    e.compression = uint64_t{3} << 7 | uint64_t{c.dictionaryCode} << 10;  // normal method
    const std::string path = dir / "big.rar";
    testing_support::WriteFileBytes(path, Rar5Archive(e));
    EXPECT_EQ(TestFirstEntry(path), c.result);
  }
}

// Links of Windows hosts: a relative one, to a file or a directory, is made
// inside the output directory; a junction or an absolute target is refused
// by name (ERAR_EREFERENCE), never turned into something else.
TEST(Rar5Entries, WindowsLinksStayInsideOrAreRefused) {
  struct Case {
    uint8_t kind;  // 2 Windows symbolic link, 3 junction
    uint8_t flags;  // 1: the target is a directory
    std::string target;
    int result;
  };
  const Case cases[] = {
      {2, 1, "sub\\dir", ERAR_SUCCESS},
      {2, 0, "file.txt", ERAR_SUCCESS},
      {2, 1, "C:\\Windows", ERAR_EREFERENCE},
      {2, 1, "\\??\\C:\\Windows", ERAR_EREFERENCE},
      {2, 0, "..\\..\\outside", ERAR_EREFERENCE},
      {3, 1, "\\??\\C:\\Users", ERAR_EREFERENCE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    testing_support::TempDir dir;
    EntrySpec e;
    e.hostOs = 0;
    e.redirection.push_back(c.kind);
    e.redirection.push_back(c.flags);
    e.redirection.push_back(static_cast<uint8_t>(c.target.size()));
    for (const char ch : c.target) e.redirection.push_back(static_cast<uint8_t>(ch));
    const std::string path = dir / "links.rar";
    testing_support::WriteFileBytes(path, Rar5Archive(e));
    RAROpenArchiveData open{};
    open.ArcName = path.c_str();
    open.OpenMode = RAR_OM_EXTRACT;
    void* h = RAROpenArchive(&open);
    ASSERT_NE(h, nullptr);
    RARHeaderData header{};
    ASSERT_EQ(RARReadHeader(h, &header), ERAR_SUCCESS);
    const std::string out = dir / "out";
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, out.c_str(), nullptr), c.result);
    RARCloseArchive(h);
    std::error_code ec;
    const bool link = std::filesystem::is_symlink(out + "/hello.txt", ec);
    EXPECT_EQ(link, c.result == ERAR_SUCCESS);
    if (link) {
      std::string want = c.target;
      for (char& ch : want)
        if (ch == '\\') ch = '/';
      EXPECT_EQ(std::filesystem::read_symlink(out + "/hello.txt").string(), want);
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/hello.txt", ec) && !link) << "a file or directory in its place";
  }
}

}  // namespace
