/*
 * Opens archives through the plug-in and checks what that leaves in its shared context: status,
 * marker offset, solid and volume flags, version and dictionary. Small archives are built in
 * memory from a marker, a main header and file headers with valid checksums, then written to a
 * temporary file; fixtures are opened where they lie. Since the context is shared, its values are
 * read after InitArcFile and before the closing DoneArcFile. Marker comparison and DOS file times
 * are tested directly, without an archive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "format/file_attributes.h"
#include "format/probe.h"
#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "rarfmt.h"
#include "testing/plugin_context.h"
#include "testing/test_support.h"

using testing_support::FixturePath;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

// Little-endian, low byte first. The vector must already reach at + 1, as nothing is grown or
// checked here.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Marker and a 13-byte main header; reserved gives headers with other checksums.
Bytes MarkerAndMainHeader(uint16_t flags, uint8_t reserved = 0) {
  Bytes b(kMarker, kMarker + 7);
  Bytes h(13, 0);
  h[2] = kMainHeaderType;
  Put16(h, 3, flags);
  Put16(h, 5, 13);
  h[7] = reserved;
  // Goes in last because it covers the 11 bytes from the type on, flags, size and reserved byte
  // included; its own two bytes are outside it.
  Put16(h, 0, HeaderCrc(h.data() + 2, 11));
  b.insert(b.end(), h.begin(), h.end());
  return b;
}

// A plain 32-byte file header with its name, followed by 64 bytes of data.
Bytes FileHeader(uint16_t flags, uint8_t unpackVersion, const std::string& name) {
  Bytes h(32 + name.size(), 0);
  h[2] = kFileHeaderType;
  Put16(h, 3, flags | 0x8000);
  Put16(h, 5, static_cast<uint32_t>(h.size()));
  h[24] = unpackVersion;
  h[25] = 0x30;
  Put16(h, 26, static_cast<uint32_t>(name.size()));
  memcpy(h.data() + 32, name.data(), name.size());
  // Taken before the data is appended: the checksum covers the header and its name, not the 64
  // bytes behind them.
  Put16(h, 0, HeaderCrc(h.data() + 2, h.size() - 2));
  h.resize(h.size() + 64, 0x55);
  return h;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The tables and Probe fill this by position, so a change of field order must be made in all of
// them; all six fields have one type and the compiler would not notice.
struct ProbeResult {
  int32_t status;
  int32_t markerOffset;
  int32_t solid;
  int32_t volume;
  int32_t version;
  int32_t dictionary;
};

ProbeResult Probe(const std::string& path) {
  const ArchiveContext& context = PluginContext();
  // Ends whatever an earlier test left open in the shared context.
  DoneArcFile();
  InitArcFile(path.c_str());
  // Copied out before DoneArcFile, because context is a reference to the live state and not a
  // snapshot.
  ProbeResult r{GetArchiveStatus(), context.markerOffset, context.solidArchive, context.volumeArchive,
                context.archiveVersion, context.archiveDictionary};
  DoneArcFile();
  return r;
}

ProbeResult ProbeBytes(const Bytes& data) {
  TempDir dir;
  testing_support::WriteFileBytes(dir / "probe.rar", data);
  return Probe(dir / "probe.rar");
}

TEST(Probe, Fixtures) {
  struct Case {
    const char* file;
    ProbeResult expected;
  };
  const Case cases[] = {
      {"lit20.rar", {0, 0, 0, 0, 20, 0}},
      {"rar15-comment.rar", {0, 0, 0, 0, 15, 0}},  // 44-byte main header, checksum over 11 bytes
      {"rar202-comment-psw.rar", {0, 0, 0, 0, 20, 0}},
      {"rar2-unix-owner.rar", {0, 0, 0, 0, 20, 0}},
      // Entries of version 29 carry more than the plain fixed header.
      {"rar3-solid.rar", {0, 0, 1, 0, 0, 0}},
      {"seektest.rar", {0, 0, 0, 0, 0, 0}},
      {"rar3-vols.part1.rar", {0, 0, 0, 1, 0, 0}},
      {"rar3-vols.part2.rar", {0, 0, 0, 1, 0, 0}},
      {"rar3-vols.part3.rar", {0, 0, 0, 1, 0, 0}},
      {"README.md", {status::notRar, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ProbeResult r = Probe(FixturePath(c.file));
    EXPECT_EQ(r.status, c.expected.status) << c.file;
    EXPECT_EQ(r.markerOffset, c.expected.markerOffset) << c.file;
    EXPECT_EQ(r.solid, c.expected.solid) << c.file;
    EXPECT_EQ(r.volume, c.expected.volume) << c.file;
    EXPECT_EQ(r.version, c.expected.version) << c.file;
    EXPECT_EQ(r.dictionary, c.expected.dictionary) << c.file;
  }
}

TEST(Probe, ArchiveBehindAStub) {
  Bytes stub = testing_support::RandomBytes(30000, 7);
  // The marker begins with 'R', so without that byte the random stub cannot hold one by chance and
  // the offset found must be 30000.
  for (size_t i = 0; i < stub.size(); i++)
    if (stub[i] == 'R') stub[i] = 'r';
  ProbeResult r = ProbeBytes(Concat({stub, testing_support::ReadFileBytes(FixturePath("lit20.rar"))}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.markerOffset, 30000);
  EXPECT_EQ(r.version, 20);
}

// The first search covers 92160 bytes; a second one goes on to the first MB,
// as far as the reading library looks for a stub's end.
TEST(Probe, MarkerMustStartWithinTheFirstMegabyte) {
  Bytes archive = Concat({MarkerAndMainHeader(0), FileHeader(0, 20, "a.txt")});
  // Marker and main header take 20 bytes: at 92140 they end exactly at 92160, at 92141 one byte
  // past the first search. 0x100000 is the last offset accepted, and 0x100001 below is refused.
  for (size_t offset : {size_t{92140}, size_t{92141}, size_t{0x100000}}) {
    ProbeResult at = ProbeBytes(Concat({Bytes(offset, 0), archive}));
    EXPECT_EQ(at.status, 0) << offset;
    EXPECT_EQ(at.markerOffset, static_cast<int32_t>(offset));
    EXPECT_EQ(at.version, 20) << offset;
  }
  ProbeResult past = ProbeBytes(Concat({Bytes(0x100001, 0), archive}));
  EXPECT_EQ(past.status, status::notRar);
}

TEST(Probe, NotAnArchive) {
  EXPECT_EQ(ProbeBytes(testing_support::RandomBytes(5000, 3)).status, status::notRar);
  EXPECT_EQ(ProbeBytes(Bytes()).status, status::notRar);
  EXPECT_EQ(ProbeBytes(Bytes(kMarker, kMarker + 7)).status, status::notRar);  // marker only
  Bytes badCrc = MarkerAndMainHeader(0);
  // Byte 7 follows the 7-byte marker and is the low byte of the main header's checksum.
  badCrc[7] ^= 1;
  EXPECT_EQ(ProbeBytes(badCrc).status, status::notRar);
}

TEST(Probe, MainHeaderChecksumWithALowByteOfZero) {
  Bytes archive;
  // The reserved byte is covered by the checksum, so varying it yields different checksums until
  // one has a low byte of zero. The assertion after the loop stops the test if none of the 256
  // values did.
  for (int reserved = 0; reserved < 256; reserved++) {
    archive = MarkerAndMainHeader(0, static_cast<uint8_t>(reserved));
    if (archive[7] == 0) break;
  }
  ASSERT_EQ(archive[7], 0);
  ProbeResult r = ProbeBytes(Concat({archive, FileHeader(0, 20, "x")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.version, 20);
}

TEST(Probe, SolidDictionaryFromTheFirstEntry) {
  struct Case {
    uint16_t mainFlags;
    uint16_t entryFlags;
    uint8_t version;
    int32_t dictionary;
  };
  // The dictionary code sits in the entry flags from bit 5 up: 2 gives 64 << 2 = 256 and 4 gives
  // 1024. Codes 0 and 5 report 0, and so do an entry of version 15 and an archive that is not
  // solid.
  const Case cases[] = {
      {kMainSolid, 2 << 5, 20, 256}, {kMainSolid, 0, 20, 0},     {kMainSolid, 4 << 5, 20, 1024},
      {kMainSolid, 5 << 5, 20, 0},   {kMainSolid, 2 << 5, 15, 0}, {0, 2 << 5, 20, 0},
  };
  for (const Case& c : cases) {
    ProbeResult r = ProbeBytes(Concat({MarkerAndMainHeader(c.mainFlags), FileHeader(c.entryFlags, c.version, "f")}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.solid, c.mainFlags == kMainSolid ? 1 : 0);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.dictionary, c.dictionary) << c.entryFlags;
  }
}

// An archive that holds one small file ends soon after its only header: the
// header's size already counts its name, so nothing more is needed behind it.
TEST(Probe, EntryHeaderNearTheEndOfTheFile) {
  const size_t tails[] = {0, 3, 8};  // bytes of data after the header
  for (size_t tail : tails) {
    Bytes entry = FileHeader(0, 20, "hi.txt");
    // The header is 32 + 6 = 38 bytes with its name; the resize cuts the 64 data bytes down to
    // tail.
    entry.resize(32 + 6 + tail);
    ProbeResult r = ProbeBytes(Concat({MarkerAndMainHeader(0), entry}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.version, 20) << tail;
  }
  Bytes cut = FileHeader(0, 20, "hi.txt");
  // The header still claims 38 bytes but only 37 are there, so no version is learnt from it.
  cut.resize(32 + 5);  // the name runs past the end of the file
  EXPECT_EQ(ProbeBytes(Concat({MarkerAndMainHeader(0), cut})).version, 0);
}

// Solid and volume come from the main header alone; the version needs an entry and stays 0.
TEST(Probe, ArchiveWithoutEntriesIsAccepted) {
  ProbeResult r = ProbeBytes(MarkerAndMainHeader(kMainSolid | kMainVolume));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.version, 0);
  EXPECT_EQ(r.solid, 1);
  EXPECT_EQ(r.volume, 1);
}

TEST(Probe, FirstEntryOffsetIsAbsolute) {
  const ArchiveContext& context = PluginContext();
  Bytes stub(100, 0);
  Bytes head = MarkerAndMainHeader(0);
  Bytes junk(9, 0x74);  // type bytes that do not pass the checksum
  DoneArcFile();
  TempDir dir;
  // The marker is at 100, the main header at 107 to 119, the junk at 120 to 128, so the entry
  // starts at 129. The search has to step over the junk and still report offsets from the start of
  // the file, not from the marker.
  testing_support::WriteFileBytes(dir / "a.rar", Concat({stub, head, junk, FileHeader(0, 15, "name.txt")}));
  InitArcFile((dir / "a.rar").c_str());
  EXPECT_EQ(GetArchiveStatus(), 0);
  EXPECT_EQ(context.mainHeaderOffset, 107);
  EXPECT_EQ(context.mainHeaderSize, 13);
  EXPECT_EQ(context.firstEntryOffset, 100 + 20 + 9);
  EXPECT_EQ(context.archiveVersion, 15);
  DoneArcFile();
}

// The two 0xFF bytes behind the marker must not matter, while a change in the seventh byte must.
TEST(Probe, IsMarkerAtComparesSevenBytes) {
  uint8_t data[9] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0xFF, 0xFF};
  EXPECT_TRUE(IsMarkerAt(data));
  data[6] = 1;
  EXPECT_FALSE(IsMarkerAt(data));
}

TEST(FileTimes, DosTimeOfAFileFrom1970) {
  TempDir dir;
  testing_support::WriteFileText(dir / "old.txt", "x");
  ASSERT_EQ(SetFileWriteTime((dir / "old.txt").c_str(), 3600 * 24 * 30), 0);
  FileHandle h = FileOpen((dir / "old.txt").c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  // Both start at 1 so that a call that writes nothing does not pass for a time of 0.
  uint16_t date = 1;
  uint16_t time = 1;
  EXPECT_EQ(GetFileDosTime(h, &date, &time), 0);
  // DOS dates count years from 1980 and cannot express 1970. 0x0041 splits into year 0 (1980),
  // month 2, day 1.
  EXPECT_EQ(date, 0x0041);
  EXPECT_EQ(time, 0);
  FileClose(h);
  EXPECT_NE(GetFileDosTime(kInvalidHandle, &date, &time), 0);
}

}  // namespace
