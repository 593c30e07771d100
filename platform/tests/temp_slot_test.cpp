// The temporary names both systems make beside a file and recognise again.
#include "platform/portable/temp_slot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TempSlot, SplitKeepsTheDirectoryAndAtMost200BytesOfTheName) {
  temp_slot::Beside b = temp_slot::SplitBeside("/a/b/archive.rar", '/');
  // The directory length includes its last separator: "/a/b/" is 5 and "archive.rar" is 11.
  // Without a separator the directory length is 0 and the whole path is the base.
  EXPECT_EQ(b.directoryLength, 5u);
  EXPECT_EQ(b.baseLength, 11u);
  b = temp_slot::SplitBeside("archive.rar", '/');
  EXPECT_EQ(b.directoryLength, 0u);
  const std::string path = "C:\\x\\" + std::string(300, 'n');
  b = temp_slot::SplitBeside(path.c_str(), '\\');
  EXPECT_EQ(b.directoryLength, 5u);
  EXPECT_EQ(b.baseLength, temp_slot::kMaxBaseKept);
  char out[512];
  ASSERT_EQ(temp_slot::FormatCandidate(path.c_str(), b, "abcd1234", out, sizeof out),
            static_cast<int>(5 + temp_slot::kMaxBaseKept + temp_slot::kAddedLength));
  // Only the first baseLength bytes of the original name are compared, so a shortened base is
  // still recognised as belonging to the long name.
  EXPECT_TRUE(temp_slot::IsTempNameOf(out + 5, path.c_str() + 5, b.baseLength, false));
  EXPECT_EQ(temp_slot::FormatCandidate(path.c_str(), b, "abcd1234", out, 100), -1) << "too long for the buffer";
}

TEST(TempSlot, RecognisesOnlyItsOwnNames) {
  // A name counts only if it is the base, a dot, eight characters of the alphabet and .tmp, with
  // nothing after it. The first row shows that the suffix may mix capitals and small letters even
  // where case counts; caseBlind loosens the comparison, but does not make b.rar pass for a.rar.
  struct Case {
    const char* name;
    bool caseBlind;
    bool recognised;
  };
  const Case cases[] = {
      {"a.rar.Ab3dE6g8.tmp", false, true},
      {"A.RAR.ab3de6g8.TMP", false, false},  // another file's, where case counts
      {"A.RAR.ab3de6g8.TMP", true, true},
      {"a.rar.ab3de6g.tmp", false, false},   // seven characters
      {"a.rar.ab3de6g89.tmp", false, false}, // nine
      {"a.rar.ab-de6g8.tmp", false, false},  // not of the alphabet
      {"a.rar_ab3de6g8.tmp", false, false},
      {"a.rar.ab3de6g8.tmpx", false, false},
      {"b.rar.ab3de6g8.tmp", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(temp_slot::IsTempNameOf(c.name, "a.rar", 5, c.caseBlind), c.recognised) << c.name << " " << c.caseBlind;
}

TEST(TempSlot, SuffixesComeFromTheAlphabet) {
  // One more than the suffix length, for the terminator that the std::string conversions below
  // rely on.
  char a[temp_slot::kSuffixLength + 1];
  char b[temp_slot::kSuffixLength + 1];
  temp_slot::MakeSuffix(1, "xyz", a);
  temp_slot::MakeSuffix(2, "xyz", b);
  EXPECT_EQ(std::string(a).find_first_not_of("xyz"), std::string::npos);
  EXPECT_EQ(std::string(a).size(), temp_slot::kSuffixLength);
  EXPECT_NE(std::string(a), std::string(b));
}

}  // namespace
