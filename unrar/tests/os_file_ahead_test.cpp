// Reads through the read-ahead buffer give the bytes that plain reads at the
// same places give, whatever the order of seeks and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "testing/test_support.h"
#include "unrar/os_file.h"

namespace {

using testing_support::RandomBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(OsReadAhead, SeeksAndReadsOfEveryShapeGiveTheFilesBytes) {
  TempDir dir;
  const std::vector<uint8_t> data = RandomBytes(300000, 7);
  WriteFileBytes(dir / "f", data);
  unrar::OsFile file;
  ASSERT_TRUE(unrar::OsOpenRead(file, dir / "f"));
  std::mt19937 rng(3);
  uint64_t pos = 0;
  // Sequential small reads, jumps forward and back, reads across the
  // buffer's end, reads larger than it, reads past the file's end.
  const size_t sizes[] = {7, 45, 1, 4096, 4097, 65535, 65536, 200000, 13};
  for (int i = 0; i < 2000; i++) {
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 0) pos = rng() % (data.size() + 100);
    if (kind == 1 && pos > 5000) pos -= rng() % 5000;
    ASSERT_TRUE(unrar::OsSeek(file, pos));
    ASSERT_EQ(unrar::OsTell(file), static_cast<int64_t>(pos));
    const size_t want = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
    std::vector<uint8_t> got(want);
    const ptrdiff_t n = unrar::OsRead(file, got.data(), want);
    const size_t expected = pos >= data.size() ? 0 : std::min<size_t>(want, static_cast<size_t>(data.size() - pos));
    ASSERT_EQ(n, static_cast<ptrdiff_t>(expected)) << "at " << pos << " for " << want;
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin() + static_cast<ptrdiff_t>(pos)));
    pos += static_cast<uint64_t>(n);
    ASSERT_EQ(unrar::OsTell(file), static_cast<int64_t>(pos));
  }
  EXPECT_TRUE(unrar::OsClose(file));
}

}  // namespace
