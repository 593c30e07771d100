// Any byte string given to InitArcFile ends with a status, never a crash:
// random data, truncated and damaged archives, marker-rich noise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/probe.h"
#include "interface/context.h"
#include "interface/status.h"
#include "rarfmt.h"
#include "testing/plugin_context.h"
#include "testing/test_support.h"

using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

// Holds the checks shared by all the tests here: only two statuses are allowed, and the source
// handle must be closed before DoneArcFile is called.
int32_t Open(const TempDir& dir, const Bytes& data) {
  const ArchiveContext& context = PluginContext();
  testing_support::WriteFileBytes(dir / "input.rar", data);
  InitArcFile((dir / "input.rar").c_str());
  int32_t result = GetArchiveStatus();
  EXPECT_TRUE(result == status::ok || result == status::notRar) << result;
  EXPECT_EQ(context.sourceHandle, kInvalidHandle);
  DoneArcFile();
  return result;
}

const char* const kFixtures[] = {"lit20.rar", "rar15-comment.rar", "rar202-comment-psw.rar", "rar2-unix-owner.rar",
                                 "rar3-solid.rar", "seektest.rar"};

TEST(BadInput, TruncatedFixtures) {
  TempDir dir;
  for (const char* name : kFixtures) {
    Bytes whole = testing_support::ReadFileBytes(testing_support::FixturePath(name));
    // Each cut below 64 bytes is tried, the empty file included, then each 17th.
    for (size_t n = 0; n <= whole.size(); n += n < 64 ? 1 : 17) {
      int32_t result = Open(dir, Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
      // Marker and main header take 7 + 13 = 20 bytes, so a shorter file cannot be an archive.
      if (n < 20) {
        EXPECT_EQ(result, status::notRar) << name << " cut at " << n;
      }
    }
  }
}

TEST(BadInput, DamagedFixtures) {
  TempDir dir;
  // Runs on across the fixtures, so no two rounds share their noise, yet a failure can be
  // repeated.
  uint32_t seed = 1;
  for (const char* name : kFixtures) {
    Bytes whole = testing_support::ReadFileBytes(testing_support::FixturePath(name));
    for (int round = 0; round < 200; round++) {
      Bytes damaged = whole;
      Bytes noise = testing_support::RandomBytes(8, seed++);
      for (int k = 0; k < 4; k++) {
        // Before the modulo the position is at most 255 * 131 + 255 + 199 * 7 = 35053, so later
        // bytes of a larger fixture stay intact.
        size_t at = (noise[k] * 131u + noise[k + 4] + static_cast<unsigned>(round) * 7u) % damaged.size();
        // The | 1 keeps the mask from being zero, so each step really changes its byte.
        damaged[at] = static_cast<uint8_t>(damaged[at] ^ (noise[k] | 1));
      }
      Open(dir, damaged);
    }
  }
}

TEST(BadInput, RandomBytesAndMarkerNoise) {
  TempDir dir;
  for (uint32_t seed = 0; seed < 100; seed++) {
    // Seed 0 gives an empty file.
    Bytes data = testing_support::RandomBytes(seed * 97 % 4000, seed);
    // Sprinkle markers and header type bytes so the searches run deep.
    for (size_t i = 0; i + 12 < data.size(); i += 37 + seed % 13) {
      std::copy(kMarker, kMarker + 7, data.begin() + static_cast<long>(i));
      // Offset 9 is where the type byte of a header right behind the 7-byte marker lies, after its
      // two CRC bytes.
      data[i + 9] = kMainHeaderType;
      data[i + 11] = kFileHeaderType;
    }
    Open(dir, data);
  }
  // Each position looks like a file header's type byte, and the file is longer than the probe
  // limit.
  Open(dir, Bytes(kProbeLimit + 1000, kFileHeaderType));
}

}  // namespace
