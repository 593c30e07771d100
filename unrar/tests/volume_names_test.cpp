// Names of the next volume in both naming schemes.
#include <gtest/gtest.h>

#include "unrar/archive.h"

namespace {

// Rows where only the digits change show the padding rule: zeros stay while the number fits, so
// 099 gives 100 and 999 widens to 1000. Old names carry into the letter, so r99 gives s00, and the
// case of the extension is kept.
TEST(UnrarVolumeNames, BothSchemes) {
  struct Case {
    const char* name;
    bool newNaming;
    const char* next;
  };
  const Case cases[] = {
      {"dir/arc.part1.rar", true, "dir/arc.part2.rar"},
      {"arc.part9.rar", true, "arc.part10.rar"},
      {"arc.part01.rar", true, "arc.part02.rar"},
      {"arc.part099.rar", true, "arc.part100.rar"},
      {"arc.part999.rar", true, "arc.part1000.rar"},
      {"arc.rar", false, "arc.r00"},
      {"ARC.RAR", false, "ARC.R00"},
      {"arc.r00", false, "arc.r01"},
      {"arc.r09", false, "arc.r10"},
      {"arc.r99", false, "arc.s00"},
      {"arc.001", false, "arc.002"},
      {"my.dir/arc", false, "my.dir/arc.r00"},
      {"v1.0/arc.rar", true, "v1.0/arc.r00"},  // no number before the extension
  };
  // EXPECT lets the later rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(unrar::NextVolumeName(c.name, c.newNaming), c.next) << c.name;
}

}  // namespace
