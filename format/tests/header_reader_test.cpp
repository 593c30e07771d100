// The header reader: the records it builds, and the archives it refuses
// instead of reading backwards, in place or past the end.
#include "format/header_reader.h"
#include "testing/plugin_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/checksum.h"
#include "interface/context.h"
#include "rarfmt.h"
#include "testing/test_support.h"

namespace {

using testing_support::FixturePath;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Appends the low n bytes of v, lowest first: 0x8000 with n = 2 becomes 00 80.
void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Marker and a plain 13-byte main header.
std::vector<uint8_t> Start() {
  std::vector<uint8_t> b = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  std::vector<uint8_t> main = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
  // The checksum covers the 11 bytes behind its own two-byte field. Marker and header together
  // take 20 bytes, so the first block built on top of this starts at offset 20.
  uint16_t crc = HeaderCrc(main.data() + 2, 11);
  main[0] = static_cast<uint8_t>(crc);
  main[1] = static_cast<uint8_t>(crc >> 8);
  b.insert(b.end(), main.begin(), main.end());
  return b;
}

// An entry header with its name and packSize bytes of data; headSize 0
// means the right one.
void Entry(std::vector<uint8_t>& b, const std::string& name, uint32_t packSize, uint16_t flags = 0x8000,
           uint32_t headSize = 0, uint32_t attributes = 0x20, bool withData = true) {
  // The two checksum bytes stay zero, so the tests that expect status 0 rely on the reader not
  // refusing an entry for them.
  std::vector<uint8_t> h = {0, 0, 0x74};
  Put(h, flags, 2);
  // A nonzero headSize changes only the declared size, not the bytes that follow, which is how the
  // damaged cases make a header lie about itself.
  Put(h, headSize != 0 ? headSize : 32 + static_cast<uint32_t>(name.size()), 2);
  // Packed and unpacked size are equal, as fits the stored method 0x30 written below.
  Put(h, packSize, 4);
  Put(h, packSize, 4);
  h.push_back(2);
  Put(h, 0x12345678, 4);
  Put(h, 0x5A210000, 4);
  h.push_back(20);
  h.push_back(0x30);
  Put(h, static_cast<uint32_t>(name.size()), 2);
  Put(h, attributes, 4);
  h.insert(h.end(), name.begin(), name.end());
  b.insert(b.end(), h.begin(), h.end());
  // Without data a header can declare a size near 4 GB and the test need not allocate it.
  if (withData) b.insert(b.end(), packSize, 0x55);
}

// Builds a block other than an entry. The declared headSize is written as given, even when it is
// smaller than the 7 bytes every block gets here.
void Block(std::vector<uint8_t>& b, uint8_t type, uint16_t flags, uint16_t headSize, uint32_t addSize = 0,
           bool withAddSize = false) {
  b.push_back(0);
  b.push_back(0);
  b.push_back(type);
  Put(b, flags, 2);
  Put(b, headSize, 2);
  // Header bytes written so far: 7, or 11 with the additional size field.
  size_t done = 7;
  if (withAddSize) {
    Put(b, addSize, 4);
    done = 11;
  }
  // The comparison guards an unsigned subtraction: a headSize of 0 or 3 would otherwise wrap to a
  // huge fill count.
  b.insert(b.end(), headSize > done ? headSize - done : 0, 0);
  b.insert(b.end(), addSize, 0xAA);
}

struct ReadResult {
  int status;
  std::vector<ArcFileEntry> records;
};

ReadResult Read(const std::vector<uint8_t>& bytes) {
  ArchiveContext& context = PluginContext();
  TempDir dir;
  WriteFileBytes(dir / "a.rar", bytes);
  InitArcFile((dir / "a.rar").c_str());
  ReadResult result{};
  // Cleared after InitArcFile, so the status returned is that of ReadEntryRecords alone.
  context.archiveStatus = 0;
  ArcFileList list{};
  ReadEntryRecords(context, &list, nullptr);
  result.status = context.archiveStatus;
  // The records are copied out before the list is freed; the next pointers in the copies must not
  // be followed afterwards.
  for (ArcFileEntry* e = list.head; e != nullptr; e = e->next) result.records.push_back(*e);
  FreeEntryRecords(&list);
  // Checked before DoneArcFile, so that call cannot hide a handle left open by the reader.
  EXPECT_EQ(context.sourceHandle, kInvalidHandle);
  DoneArcFile();
  return result;
}

TEST(HeaderReaderTest, RecordsEveryBlockInFileOrder) {
  std::vector<uint8_t> b = Start();
  Block(b, 0x75, 0, 20);                     // a comment before the first entry
  Entry(b, "docs\\a.txt", 100);
  // The name goes in without a separator and is expected back as "docs\", so the reader marks
  // directories by adding one.
  Entry(b, "docs", 0, 0x80E0, 0, 0x10);      // a directory entry
  Block(b, 0x77, 0x8000, 16, 40, true);      // a sub-block with data
  Block(b, 0x78, 0x8000, 20, 60, true);      // a recovery record
  Entry(b, "b.txt", 5);
  // The end block stops the reading and gets no record itself, hence six records from eight
  // blocks.
  Block(b, 0x7B, 0, 7);
  Entry(b, "after-the-end.txt", 3);          // never read
  ReadResult r = Read(b);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.records.size(), 6u);
  const uint32_t types[] = {0x75, 0x74, 0x74, 0x77, 0x78, 0x74};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(r.records[i].blockType, types[i]) << i;
  // The 7-byte marker and the 13-byte main header come first.
  EXPECT_EQ(uint64_t{r.records[0].blockOffset}, 20u);
  EXPECT_STREQ(r.records[1].entryName, "docs\\a.txt");
  EXPECT_EQ(uint64_t{r.records[1].packSize}, 100u);
  // 32 fixed bytes plus the 10 characters of the name.
  EXPECT_EQ(r.records[1].headSize, 42u);
  EXPECT_EQ(r.records[1].entryCrc, 0x12345678u);
  EXPECT_EQ(r.records[1].fileTime, 0x5A210000u);
  EXPECT_EQ(r.records[1].isFile, 1u);
  EXPECT_STREQ(r.records[2].entryName, "docs\\");
  // For blocks other than entries the additional size is reported as packSize, apart from the
  // header's 16 bytes.
  EXPECT_EQ(uint64_t{r.records[3].packSize}, 40u);
  EXPECT_EQ(r.records[3].headSize, 16u);
  EXPECT_EQ(uint64_t{r.records[4].packSize}, 60u);
  // Each record ends where the next begins.
  for (size_t i = 0; i + 1 < r.records.size(); i++)
    EXPECT_EQ(static_cast<uint64_t>(r.records[i].blockOffset + r.records[i].headSize + r.records[i].packSize),
              uint64_t{r.records[i + 1].blockOffset});
}

// The expected count is of the blocks read before the damage: an error keeps the records already
// built.
TEST(HeaderReaderTest, DamagedBlocksStopWithAStatus) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
    size_t records;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh marker and main header, so build adds only the blocks under
  // test.
  auto add = [&cases](const char* what, auto build, int status, size_t records) {
    std::vector<uint8_t> b = Start();
    build(b);
    cases.push_back({what, b, status, records});
  };
  add("unknown type", [](auto& b) { Entry(b, "a", 1); Block(b, 0x7A, 0, 7); }, 9964, 1);
  add("header size 0", [](auto& b) { Block(b, 0x75, 0, 0); }, 9964, 0);
  add("header size below 7", [](auto& b) { Block(b, 0x75, 0, 3); }, 9964, 0);
  // The header really has 35 bytes but claims 20, less than the fixed fields alone.
  add("entry header below 32", [](auto& b) { Entry(b, "abc", 0, 0x8000, 20); }, 9964, 0);
  // 34 bytes leave room for 2 characters of a 6-character name; the right size would be 38.
  add("name past the header", [](auto& b) { Entry(b, "abcdef", 0, 0x8000, 34); }, 9964, 0);
  // Only 9 of the 10 declared data bytes remain.
  add("data past the end", [](auto& b) { Entry(b, "a", 10); b.resize(b.size() - 1); }, 9964, 0);
  add("header past the end", [](auto& b) { Block(b, 0x75, 0, 40); b.resize(b.size() - 10); }, 9964, 0);
  // 0xFFFFFFF9 + a 32-byte header wraps to 25 bytes back in 32-bit arithmetic.
  add("size moving backwards", [](auto& b) { Entry(b, "a", 0); Entry(b, "b", 0xFFFFFFF9u, 0x8000, 0, 0x20, false); }, 9964, 1);
  // The low flag bit marks data continued from an earlier volume. The header is otherwise well
  // formed, so it gets a status of its own instead of the one for damage.
  add("continued from a volume", [](auto& b) { Entry(b, "a", 0, 0x8001); }, 9951, 0);
  // Three bytes are too few for a 7-byte block header, and the reader takes them as the end, not
  // as damage.
  add("trailing bytes", [](auto& b) { Entry(b, "a", 2); b.insert(b.end(), {1, 2, 3}); }, 0, 1);
  // An archive with nothing behind its main header is valid and empty.
  add("no blocks", [](auto&) {}, 0, 0);
  for (const Case& c : cases) {
    ReadResult r = Read(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.records.size(), c.records) << c.what;
  }
}

TEST(HeaderReaderTest, ReadsPeerArchives) {
  struct Case {
    const char* fixture;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{"rar2-unix-owner.rar", {"file.txt"}},
                        Case{"rar202-comment-psw.rar", {"FILE1.TXT", "FILE2.TXT"}},
                        Case{"rar15-comment.rar", {"FILE1.TXT", "FILE2.TXT"}}}) {
    ReadResult r = Read(testing_support::ReadFileBytes(FixturePath(c.fixture)));
    EXPECT_EQ(r.status, 0) << c.fixture;
    std::vector<std::string> names;
    // Comments and other blocks get records too, so only entries are compared, in file order.
    for (const ArcFileEntry& e : r.records)
      if (e.blockType == 0x74) names.push_back(e.entryName);
    EXPECT_EQ(names, c.names) << c.fixture;
  }
}

}  // namespace
