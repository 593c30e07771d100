// rarfmt r: damage within the recovery record's reach is repaired byte for
// byte; beyond it, or without a record, the entries whose data is intact are
// salvaged; the damaged archive is never written.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "format/block_scan.h"
#include "format/recovery_record.h"
#include "host/tests/host_command.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using host_test::Rarfmt;
using testing_support::RandomBytes;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

struct Made {
  std::vector<uint8_t> plain;      // the archive without record
  std::vector<uint8_t> protectedBytes;
  RecoveryLayout layout;
};

Made MakeProtected(const TempDir& dir, const std::string& options, int percent) {
  for (int i = 0; i < 12; i++)
    WriteFileBytes(dir / ("in/f" + std::to_string(i) + ".txt"),
                   i % 3 == 0 ? RandomBytes(20000 + 3000 * static_cast<size_t>(i), static_cast<uint32_t>(i))
                              : TextBytes(15000 + 5000 * static_cast<size_t>(i), static_cast<uint32_t>(i)));
  const std::string archive = dir / "a.rar";
  EXPECT_EQ(RunCommand(Rarfmt("a -q " + options + " -C " + Q(dir / "in") + " " + Q(archive) + " .")).exitCode, 0);
  Made m;
  m.plain = ReadFileBytes(archive);
  EXPECT_EQ(RunCommand(Rarfmt("rr " + Q(archive) + " " + std::to_string(percent))).exitCode, 0);
  m.protectedBytes = ReadFileBytes(archive);
  m.layout = PlanRecovery(m.plain.size(), percent, 0);
  return m;
}

// Repairs damaged into dir/fixed.rar: the exit code; the damaged file stays as it was.
int Repair(const TempDir& dir, const std::vector<uint8_t>& damaged) {
  const std::string archive = dir / "damaged.rar";
  WriteFileBytes(archive, damaged);
  fs::remove(dir / "fixed.rar");
  const int code = RunCommand(Rarfmt("r " + Q(archive) + " " + Q(dir / "fixed.rar"))).exitCode;
  EXPECT_EQ(ReadFileBytes(archive), damaged);
  return code;
}

TEST(Repair, DamageSweepWithinTheRecordsReach) {
  std::mt19937 rng(2027);
  for (const char* options : {"", "-s", "-f 4 -s", "-m 0"}) {
    for (int percent : {3, 10}) {
      TempDir dir;
      const Made m = MakeProtected(dir, options, percent);
      const RecoveryLayout& l = m.layout;
      const size_t S = l.sectorSize;
      const size_t reach = (static_cast<size_t>(l.ParitySectors()) - 1) * S + 1;
      for (int trial = 0; trial < 8; trial++) {
        std::vector<uint8_t> damaged = m.protectedBytes;
        if (trial % 2 == 0) {
          // One burst of up to the record's reach anywhere in the protected bytes.
          const size_t length = 1 + rng() % reach;
          const size_t start = rng() % (m.plain.size() - std::min(length, m.plain.size() - 1));
          for (size_t i = start; i < std::min(start + length, m.plain.size()); i++) damaged[i] ^= static_cast<uint8_t>(1 + rng() % 255);
        } else {
          // Scattered sectors: R of each group at most, a byte or two in each.
          for (uint32_t g = 0; g < l.groups; g++) {
            for (uint32_t k = 0; k < l.parityPerGroup; k++) {
              const size_t sector = g + l.groups * (rng() % ((l.dataSectors - g + l.groups - 1) / l.groups));
              const size_t at = std::min(sector * S + rng() % S, m.plain.size() - 1);
              damaged[at] ^= 0xA5;
            }
          }
        }
        ASSERT_EQ(Repair(dir, damaged), 0) << options << " " << percent << " trial " << trial;
        EXPECT_EQ(ReadFileBytes(dir / "fixed.rar"), m.protectedBytes) << options << " trial " << trial;
      }
      // The record's own bytes damaged: rebuilt too.
      std::vector<uint8_t> damaged = m.protectedBytes;
      for (size_t i = m.plain.size(); i < m.plain.size() + 200; i++) damaged[i] = 0;
      ASSERT_EQ(Repair(dir, damaged), 0);
      EXPECT_EQ(ReadFileBytes(dir / "fixed.rar"), m.protectedBytes);
    }
  }
}

// Whether the report names a stretch "(N damaged bytes at offset O)" that holds offset.
bool WithinReportedStretch(const std::string& report, size_t offset) {
  // Read by hand: std::regex draws false warnings from the sanitizer build.
  for (size_t open = report.find('('); open != std::string::npos; open = report.find('(', open + 1)) {
    unsigned long long length = 0, at = 0;
    char close = 0;
    if (sscanf(report.c_str() + open, "(%llu damaged bytes at offset %llu%c", &length, &at, &close) == 3 && close == ')' &&
        offset >= at && offset < at + length)
      return true;
  }
  return false;
}

TEST(Repair, BeyondReachAndWithoutRecordIntactEntriesAreSalvaged) {
  std::mt19937 rng(11);
  for (const bool withRecord : {true, false}) {
    TempDir dir;
    const Made m = MakeProtected(dir, "", 3);
    const std::vector<uint8_t>& source = withRecord ? m.protectedBytes : m.plain;
    const BlockScan blocks = ScanBlocks(m.plain.data(), m.plain.size());
    for (int trial = 0; trial < 6; trial++) {
      // Far more than the record's parity, somewhere among the entries.
      std::vector<uint8_t> damaged = source;
      const size_t length = static_cast<size_t>(m.layout.ParitySectors()) * m.layout.sectorSize * (2 + rng() % 4);
      const size_t start = 20 + rng() % (m.plain.size() - length - 20);
      for (size_t i = start; i < start + length; i++) damaged[i] = static_cast<uint8_t>(rng());
      WriteFileBytes(dir / "damaged.rar", damaged);
      fs::remove(dir / "fixed.rar");
      const auto r = RunCommand(Rarfmt("r " + Q(dir / "damaged.rar") + " " + Q(dir / "fixed.rar")));
      EXPECT_EQ(r.exitCode, 7) << r.output;
      EXPECT_EQ(ReadFileBytes(dir / "damaged.rar"), damaged);
      // The copy tests whole and holds exactly the entries the damage left alone.
      EXPECT_EQ(RunCommand(Rarfmt("t " + Q(dir / "fixed.rar"))).exitCode, 0);
      const std::string listing = RunCommand(Rarfmt("l " + Q(dir / "fixed.rar"))).output;
      int intact = 0;
      for (const ScannedBlock& b : blocks.blocks) {
        if (b.type != 0x74) continue;
        const bool hit = b.offset < start + length && start < b.offset + b.size;
        intact += hit ? 0 : 1;
        EXPECT_EQ(listing.find(" " + b.name + "\n") != std::string::npos, !hit) << b.name << " trial " << trial;
        // A lost entry is named; one whose header the damage hit lies in a
        // stretch of damaged bytes the report gives.
        if (hit && !WithinReportedStretch(r.output, b.offset)) {
          EXPECT_NE(r.output.find("lost: " + b.name), std::string::npos) << r.output;
        }
      }
      EXPECT_GT(intact, 0);
    }
    // Never over an existing file.
    const auto again = RunCommand(Rarfmt("r " + Q(dir / "damaged.rar") + " " + Q(dir / "fixed.rar")));
    EXPECT_NE(again.exitCode, 0);
  }
}

}  // namespace

namespace {

// A damaged entry header: t and x name it and go on at the next header that
// checks, extracting what follows it; the run still ends as damaged.
TEST(Repair, TestAndExtractGoOnPastADamagedHeader) {
  for (const char* options : {"", "-f 4"}) {
    TempDir dir;
    WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
    WriteFileBytes(dir / "in/b.txt", TextBytes(9000, 2));
    WriteFileBytes(dir / "in/c.bin", RandomBytes(70000, 3));
    const std::string archive = dir / "a.rar";
    ASSERT_EQ(RunCommand(Rarfmt("a -q " + std::string(options) + " -C " + Q(dir / "in") + " " + Q(archive) +
                                " a.txt b.txt c.bin")).exitCode, 0);
    std::vector<uint8_t> bytes = ReadFileBytes(archive);
    // b.txt's header: the second entry, after a.txt's header and data.
    const std::string text(bytes.begin(), bytes.end());
    const size_t name = text.find("b.txt");
    ASSERT_NE(name, std::string::npos);
    for (size_t i = name - 20; i < name - 10; i++) bytes[i] ^= 0x5A;
    WriteFileBytes(archive, bytes);
    const auto tested = RunCommand(Rarfmt("t " + Q(archive)));
    EXPECT_EQ(tested.exitCode, 7) << tested.output;
    EXPECT_NE(tested.output.find("a damaged header after a.txt; going on at the next header that checks"),
              std::string::npos) << tested.output;
    const auto extracted = RunCommand(Rarfmt("x " + Q(archive) + " -o " + Q(dir / "out")));
    EXPECT_EQ(extracted.exitCode, 7) << extracted.output;
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), ReadFileBytes(dir / "in/a.txt"));
    EXPECT_EQ(ReadFileBytes(dir / "out/c.bin"), ReadFileBytes(dir / "in/c.bin"));
    EXPECT_FALSE(fs::exists(dir / "out/b.txt"));
    EXPECT_EQ(ReadFileBytes(archive), bytes);
  }
}

}  // namespace
