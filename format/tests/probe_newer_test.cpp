// RAR 5 archives and archives behind long program stubs are recognised;
// RAR 5 archives are read-only from the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/probe_newer.h"
#include "interface/context.h"
#include "interface/status.h"
#include "rarfmt.h"
#include "testing/plugin_context.h"
#include "testing/test_support.h"

namespace {

using testing_support::FixturePath;

struct Probed {
  int32_t status, markerOffset, solid, volume, version, needsNewer;
};

Probed Probe(const std::string& path) {
  const ArchiveContext& context = PluginContext();
  DoneArcFile();
  InitArcFile(path.c_str());
  Probed r{GetArchiveStatus(), context.markerOffset, context.solidArchive, context.volumeArchive,
           context.archiveVersion, context.needsNewer};
  DoneArcFile();
  return r;
}

TEST(ProbeNewer, ModernFixtures) {
  struct Case {
    const char* file;
    Probed expected;
  };
  const Case cases[] = {
      {"rar5_stored.rar", {0, 0, 0, 0, 50, 1}},
      {"rar5_solid.rar", {0, 0, 1, 0, 50, 1}},
      {"rar5_multiarchive.part01.rar", {0, 0, 0, 1, 50, 1}},
      {"rar5_multiarchive.part08.rar", {0, 0, 0, 1, 50, 1}},
      // Entries with extended times carry more than the plain fixed header:
      // version 0, and a newer version is learnt by listing.
      {"rar.rar", {0, 0, 0, 0, 0, 0}},
      {"rar_multivolume.part0001.rar", {0, 0, 0, 1, 0, 0}},
      // Both programs' stubs, the first longer than 92160 bytes.
      {"rar_sfx.exe", {0, 98816, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Probed r = Probe(FixturePath(std::string("modern/") + c.file));
    EXPECT_EQ(r.status, c.expected.status);
    EXPECT_EQ(r.markerOffset, c.expected.markerOffset);
    EXPECT_EQ(r.solid, c.expected.solid);
    EXPECT_EQ(r.volume, c.expected.volume);
    EXPECT_EQ(r.version, c.expected.version);
    EXPECT_EQ(r.needsNewer, c.expected.needsNewer);
  }
  const Probed sfx5 = Probe(FixturePath("modern/rar5_sfx.exe"));
  EXPECT_EQ(sfx5.status, 0);
  EXPECT_GT(sfx5.markerOffset, 0);
  EXPECT_EQ(sfx5.version, 50);
}

// A RAR 5 signature whose main header fails its CRC is no archive; a header
// saying that every header is enciphered still is one (its entries are then
// not supported by the reading library).
TEST(ProbeNewer, Rar5MainHeaderIsChecked) {
  testing_support::TempDir dir;
  std::vector<uint8_t> good = testing_support::ReadFileBytes(FixturePath("modern/rar5_stored.rar"));
  std::vector<uint8_t> bad = good;
  bad[8] ^= 0x01;  // the main header's CRC
  testing_support::WriteFileBytes(dir / "bad.rar", bad);
  EXPECT_EQ(Probe(dir / "bad.rar").status, status::notRar);
  testing_support::WriteFileBytes(dir / "short.rar", std::vector<uint8_t>(good.begin(), good.begin() + 10));
  EXPECT_EQ(Probe(dir / "short.rar").status, status::notRar);
}

}  // namespace
