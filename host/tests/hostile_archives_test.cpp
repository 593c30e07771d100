// Reading archives a hostile user can hand over: names with control
// characters, absurd sizes, archives cut short, FIFOs, broken volume sets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/hand_archive.h"
#include "testing/fault_injection.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;

namespace fs = std::filesystem;
using testing_support::FileExists;
using testing_support::FixturePath;
using testing_support::ListDirectory;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// A host that hangs is stopped after 60 seconds, and timeout then ends with its own exit code,
// 124. No test here expects that number, so a hang shows up as a failed check instead of stalling
// the run.
testing_support::CommandResult Rarfmt(const std::string& arguments) {
  return RunCommand("timeout 60 " + host_test::Rarfmt(arguments));
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HostileArchives, ControlCharactersArePrintedEscapedAndCreatedAsUnderscores) {
  TempDir dir;
  std::vector<uint8_t> data = {'h', 'i'};
  // A hex escape in a C++ literal takes in every hex digit after it. The characters that follow
  // here, '[' and '.', are none, so each escape ends where it should; a name changed to put a
  // digit or a letter from a to f there would hold a different byte.
  WriteFileBytes(dir / "a.rar", hand_archive::Build({{"evil\x1B[2J\rname\x07.txt", data}}));
  auto list = Rarfmt("l " + Q(dir / "a.rar"));
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // The doubled backslashes look for the escape as printed text, a backslash followed by x1B, and
  // not for the control byte itself, which the next check rules out.
  EXPECT_TRUE(Has(list.output, "evil\\x1B[2J\\x0Dname\\x07.txt")) << list.output;
  EXPECT_FALSE(Has(list.output, "\x1B")) << "a raw escape reached the terminal";
  auto x = Rarfmt("x " + Q(dir / "a.rar") + " -o " + Q(dir / "out"));
  EXPECT_EQ(x.exitCode, 0) << x.output;
  EXPECT_FALSE(Has(x.output, "\x1B"));
  // Each of the three control bytes becomes one underscore, while "[2J" is printable and stays.
  EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"evil_[2J_name_.txt"});
}

// An entry with 64-bit sizes: 4 GB packed, 1 byte unpacked (its data is not
// there; the listing shows the header, then says the archive is cut short).
std::vector<uint8_t> HugePackedArchive() {
  std::vector<uint8_t> out = hand_archive::Build({});
  const std::string name = "huge.bin";
  // The first two bytes keep the place of the header's CRC, which can be computed only once all
  // other fields are in; 0x74 is the block type of a file header.
  std::vector<uint8_t> h = {0, 0, 0x74};
  hand_archive::Put16(h, 0x8000u | 0x0100u);  // long block, 64-bit sizes
  // The header's own size: 32 fixed bytes, 8 for the two high halves and 8 for the name, 48 in
  // all. It must agree with the bytes pushed here, so a field added below has to be counted too.
  hand_archive::Put16(h, static_cast<uint32_t>(32 + 8 + name.size()));
  hand_archive::Put32(h, 0);  // packed size, low half
  hand_archive::Put32(h, 1);  // unpacked size, low half
  h.push_back(2);
  hand_archive::Put32(h, 0);
  // A DOS date and time: the upper half, 0x5ACF, holds year 45 after 1980, month 6 and day 15,
  // which the listing shows as 2025-06-15.
  hand_archive::Put32(h, 0x5ACF6000);
  h.push_back(20);
  h.push_back(0x30);
  hand_archive::Put16(h, static_cast<uint32_t>(name.size()));
  hand_archive::Put32(h, 0x20);
  // With a low half of 0, the packed size is 1 * 2^32 = 4294967296.
  hand_archive::Put32(h, 1);  // packed size, high half: 4 GB
  hand_archive::Put32(h, 0);  // unpacked size, high half
  h.insert(h.end(), name.begin(), name.end());
  // The CRC covers everything from the type byte on, without its own two bytes, and goes in with
  // the low byte first. A field changed after this point would make the header damaged.
  uint16_t crc = HeaderCrc(h.data() + 2, h.size() - 2);
  h[0] = static_cast<uint8_t>(crc);
  h[1] = static_cast<uint8_t>(crc >> 8);
  out.insert(out.end(), h.begin(), h.end());
  return out;
}

TEST(HostileArchives, RatiosOfHugeSizesAreComputedIn64Bits) {
  TempDir dir;
  WriteFileBytes(dir / "a.rar", HugePackedArchive());
  auto list = Rarfmt("l " + Q(dir / "a.rar"));
  EXPECT_EQ(list.exitCode, 7) << list.output;  // the 4 GB are not there: the archive is cut short
  // Packed size in percent of the unpacked one: 4294967296 * 100 / 1 = 429496729600. Cut to 32
  // bits, both the size and the product would be 0.
  EXPECT_TRUE(Has(list.output, " 4294967296 429496729600%  2025-06-15")) << list.output;  // the entry
  EXPECT_TRUE(Has(list.output, " 4294967296 429496729600%  1 file")) << list.output;      // the totals
}

TEST(HostileArchives, BytesTooFewForAHeaderAfterTheLastBlockAreDamage) {
  TempDir dir;
  auto archive = testing_support::ReadFileBytes(FixturePath("lit20.rar"));
  // The fixture has to pass untouched, so that the failures below can come only from the bytes
  // added to it.
  ASSERT_EQ(Rarfmt("t " + Q(FixturePath("lit20.rar"))).exitCode, 0);
  // A block header takes at least 7 bytes: CRC, type, flags and size. Each of these tails is
  // shorter, 6 being the longest that still cannot be one.
  for (size_t cut : {1u, 4u, 6u}) {
    std::vector<uint8_t> longer = archive;
    for (size_t i = 0; i < cut; i++) longer.push_back(static_cast<uint8_t>(0x74 + i));
    WriteFileBytes(dir / "a.rar", longer);
    auto t = Rarfmt("t " + Q(dir / "a.rar"));
    EXPECT_EQ(t.exitCode, 7) << cut << t.output;
    EXPECT_TRUE(Has(t.output, "damaged")) << cut << t.output;
  }
}

// A file that begins with a RAR marker is an archive, however damaged what
// follows: "damaged" (exit code 7), never "not a RAR archive" (8).
TEST(HostileArchives, DamageAfterAValidMarkerIsDamage) {
  TempDir dir;
  const auto good = testing_support::ReadFileBytes(FixturePath("lit20.rar"));
  // The cuts and changed bytes below reach up to offset 30; a shorter fixture would put them out
  // of range.
  ASSERT_GT(good.size(), 60u);
  auto with = [&](size_t at, uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)); };
  // Only the 7 bytes of the marker are kept, then zeros fill up to the old length, so the file is
  // wrong in content and not in size.
  std::vector<uint8_t> zeros = cut(7);
  zeros.resize(good.size(), 0);
  // The RAR 5 marker has 8 bytes, one more than the older one; the 56 zeros after it hold no valid
  // header.
  std::vector<uint8_t> rar5 = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  rar5.resize(64, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Offsets in the fixture: the marker takes 0 to 6, and the main header starts at 7 with its CRC,
  // its type at 9 and its size at 12. The first entry starts at 20. XOR with 0xFF changes a byte
  // whatever it held, so the CRC cases cannot turn out equal to the good file.
  const Case cases[] = {
      {"marker only", cut(7)},          {"main header cut", cut(12)},
      {"main header CRC", with(7, static_cast<uint8_t>(good[7] ^ 0xFF))},
      {"main header type", with(9, 0)}, {"main header size", with(12, 0xFF)},
      {"first entry CRC", with(20, static_cast<uint8_t>(good[20] ^ 0xFF))},
      {"first entry cut", cut(30)},
      {"zeros after the marker", zeros}, {"RAR 5 marker, no main header", rar5},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir / "a.rar", c.bytes);
    // The archive's name is appended last, so the options of x, with the quoted output directory,
    // stand before it.
    for (const std::string& command : {std::string("l"), std::string("t"), "x -y -o " + Q(dir / "out")}) {
      auto r = Rarfmt(command + " " + Q(dir / "a.rar"));
      EXPECT_EQ(r.exitCode, 7) << c.name << ", " << command << "\n" << r.output;
      EXPECT_TRUE(Has(r.output, "damaged")) << c.name << ", " << command << "\n" << r.output;
    }
  }
  // The counterpart: without a marker the same command must answer 8, so 7 is not simply the
  // answer to every bad file.
  WriteFileBytes(dir / "a.rar", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  auto r = Rarfmt("l " + Q(dir / "a.rar"));
  EXPECT_EQ(r.exitCode, 8) << r.output;
  EXPECT_TRUE(Has(r.output, "not a RAR archive")) << r.output;
}

// An archive cut inside an entry's data: l lists what is there, then says
// the archive is damaged; no command ends with success.
TEST(HostileArchives, AnArchiveCutInsideItsDataIsDamageForEveryCommand) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", testing_support::TextBytes(20000, 1));
  WriteFileBytes(dir / "in/b.txt", testing_support::TextBytes(20000, 2));
  ASSERT_EQ(Rarfmt("a -q -C " + Q(dir / "in") + " " + Q(dir / "a.rar") + " a.txt b.txt").exitCode, 0);
  auto whole = testing_support::ReadFileBytes(dir / "a.rar");
  ASSERT_GT(whole.size(), 100u);
  // The cut takes bytes from the end only, so the header of a.txt, the first entry, survives and l
  // can still name it.
  whole.erase(whole.end() - 100, whole.end());
  WriteFileBytes(dir / "cut.rar", whole);
  auto l = Rarfmt("l " + Q(dir / "cut.rar"));
  EXPECT_EQ(l.exitCode, 7) << l.output;
  EXPECT_TRUE(Has(l.output, "a.txt")) << l.output;
  EXPECT_TRUE(Has(l.output, "damaged")) << l.output;
  for (const char* command : {"t", "x -o out"}) {
    auto r = Rarfmt(std::string(command) + " " + Q(dir / "cut.rar"));
    EXPECT_EQ(r.exitCode, 7) << command << r.output;
  }
}

TEST(HostileArchives, AnArchiveMustBeARegularFile) {
  TempDir dir;
  // Nothing ever writes to this FIFO, so a plain open for reading would wait until the timeout;
  // exit code 3 shows that the host looked at the file's type and did not block.
  ASSERT_EQ(mkfifo((dir / "a.rar").c_str(), 0644), 0);
  for (const char* command : {"l", "t", "x"}) {
    auto r = Rarfmt(std::string(command) + " " + Q(dir / "a.rar") + (command[0] == 'x' ? " -o " + Q(dir / "out") : ""));
    EXPECT_EQ(r.exitCode, 3) << command << r.output;
    EXPECT_TRUE(Has(r.output, "a FIFO, not a regular file; an archive must be one")) << command << r.output;
  }
}

TEST(HostileArchives, AMissingOrWrongVolumeIsSaidAsSuch) {
  const std::string parts[] = {FixturePath("rar3-vols.part1.rar"), FixturePath("rar3-vols.part2.rar"),
                               FixturePath("rar3-vols.part3.rar")};
  struct Case {
    const char* what;
    int sources[3];  // which fixture part each volume is; -1: missing
    int exitCode;
    const char* message;
  };
  // The numbers are indexes from 0, while volume names count from 1: {0, 0, 2} puts the bytes of
  // part 1 under the name set.part2.rar. A gap must be told as a missing volume (10), a wrong file
  // in its place as damage (7).
  const Case cases[] = {
      {"whole", {0, 1, 2}, 0, "all OK"},
      {"volume 2 missing", {0, -1, 2}, 10, "volume 2 is missing"},
      {"volume 3 missing", {0, 1, -1}, 10, "volume 3 is missing"},
      {"part 1 in place of part 2", {0, 0, 2}, 7, "damaged"},
      {"part 2 twice", {0, 1, 1}, 7, "damaged"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, since a volume left from the case before would fill the gap
    // this one needs.
    TempDir dir;
    for (int v = 0; v < 3; v++) {
      if (c.sources[v] < 0) continue;
      fs::copy_file(parts[c.sources[v]], dir / ("set.part" + std::to_string(v + 1) + ".rar"));
    }
    // Only the first volume is named; the host has to find the others by their names beside it.
    auto t = Rarfmt("t " + Q(dir / "set.part1.rar"));
    EXPECT_EQ(t.exitCode, c.exitCode) << c.what << "\n" << t.output;
    EXPECT_TRUE(Has(t.output, c.message)) << c.what << "\n" << t.output;
    auto x = Rarfmt("x " + Q(dir / "set.part1.rar") + " -o " + Q(dir / "out"));
    EXPECT_EQ(x.exitCode, c.exitCode) << c.what << "\n" << x.output;
    // Part of the file's data may have been read before the fault was met, yet no incomplete file
    // may stay under its final name.
    if (c.exitCode != 0) {
      EXPECT_FALSE(FileExists(dir / "out/vols/bigfile.txt")) << c.what;
    }
  }
}

}  // namespace
