// What the change lock tests share: a small archive and files to add.
#pragma once
#include <string>

#include "update/tests/change_harness.h"

namespace change_lock_test {

// dir/a.rar holds base.txt and x.txt; dir/in has a.txt and b.txt to add.
inline std::string MakeArchive(const testing_support::TempDir& dir, int solid) {
  using testing_support::TextBytes;
  using testing_support::WriteFileBytes;
  WriteFileBytes(dir / "in/base.txt", TextBytes(30000, 1));
  WriteFileBytes(dir / "in/x.txt", TextBytes(4000, 2));
  WriteFileBytes(dir / "in/a.txt", TextBytes(9000, 3));
  WriteFileBytes(dir / "in/b.txt", TextBytes(7000, 4));
  writer_test::WriteOptions w;
  w.inputPath = dir / "in";
  w.solid = solid;
  EXPECT_EQ(writer_test::WriteArchive(dir / "a.rar", {"base.txt", "x.txt"}, w), 0);
  return dir / "a.rar";
}

}  // namespace change_lock_test
