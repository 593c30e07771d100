// The extension-group order of solid archives.
#include "testing/test_context.h"
#include "update/solid_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/write_list.h"

namespace {

// The paths are copied into strings while the nodes still exist, so the result outlives
// FreeWriteList.
std::vector<std::string> Sorted(const std::vector<std::string>& names) {
  ArchiveContext context = testing_support::FreshContext();
  WriteList list{};
  for (const std::string& name : names) AppendWriteNode(context, NamePair{name.c_str(), name.c_str()}, &list);
  SortWriteList(&list);
  std::vector<std::string> order;
  for (const WriteNode* node = list.head; node != nullptr; node = node->next) order.push_back(node->sourcePath);
  // Sorting relinks nodes, so the tail must end up on the node that the walk from the head reaches
  // last. For an empty list both sides are "".
  EXPECT_EQ(list.tail != nullptr ? std::string(list.tail->sourcePath) : "", order.empty() ? "" : order.back());
  FreeWriteList(&list);
  return order;
}

std::string Key(const char* extension) {
  char key[300];
  SolidOrderKey(extension, key, sizeof key);
  return key;
}

using Order = std::vector<std::string>;

TEST(SolidOrderTest, Keys) {
  EXPECT_EQ(Key(".TXT"), ".31");
  // The number of repeated digits acts as a rank in text order: .31 is a prefix of the WRI key
  // with its 23 ones, which is a prefix of this one with 27.
  EXPECT_EQ(Key(".ICO"), ".3" + std::string(27, '1'));
  EXPECT_EQ(Key(".HTML"), Key(".HTM"));
  EXPECT_EQ(Key(".WRI"), ".3" + std::string(23, '1'));
  EXPECT_EQ(Key(".TPU"), ".2");
  EXPECT_EQ(Key(".BIN"), "." + std::string(19, '2'));
  // '.' sorts below 'Z', so these keys fall behind those that start with a dot.
  EXPECT_EQ(Key(".HLP"), "ZZ.HLP");
  EXPECT_EQ(Key(".EX_"), ".ZZZ1");
  EXPECT_EQ(Key(".JPEG"), ".ZZZZZ3");
  EXPECT_EQ(Key(".XYZ"), "Z.XYZ");
  EXPECT_EQ(Key(""), "Z");
}

// A list of two is left as appended: the same names change places in GroupsThenNames once a third
// joins them.
TEST(SolidOrderTest, TwoNodesKeepTheirOrder) {
  EXPECT_EQ(Sorted({"readme.txt", "setup.exe"}), (Order{"readme.txt", "setup.exe"}));
}

TEST(SolidOrderTest, GroupsThenNames) {
  EXPECT_EQ(Sorted({"readme.txt", "setup.exe", "image.jpg"}), (Order{"setup.exe", "readme.txt", "image.jpg"}));
  EXPECT_EQ(Sorted({"a.doc", "b.cpp", "c.txt"}), (Order{"c.txt", "b.cpp", "a.doc"}));
  // Z is a prefix of Z.XYZ, and '.' is below the second Z of ZZ.HLP, hence noext, data.xyz,
  // help.hlp.
  EXPECT_EQ(Sorted({"help.hlp", "data.xyz", "noext", "image.jpg"}),
            (Order{"image.jpg", "noext", "data.xyz", "help.hlp"}));
  // The extension decides before the base name: Z.ABC comes before Z.XYZ, though a is below b.
  EXPECT_EQ(Sorted({"a.xyz", "b.abc", "c.zzz"}), (Order{"b.abc", "a.xyz", "c.zzz"}));
  EXPECT_EQ(Sorted({"manual.pdf", "install.ex_", "x.c"}), (Order{"x.c", "install.ex_", "manual.pdf"}));
  // AB.31 against AB-1.31: the key follows the base name in the comparison.
  EXPECT_EQ(Sorted({"ab.txt", "ab-1.txt", "z.exe"}), (Order{"z.exe", "ab-1.txt", "ab.txt"}));
}

TEST(SolidOrderTest, CaseAndDirectoriesDoNotCount) {
  ArchiveContext context = testing_support::FreshContext();
  WriteList list{};
  AppendWriteNode(context, NamePair{"A.TXT", "A.TXT"}, &list);
  AppendWriteNode(context, NamePair{"dir\\a.txt", "dir\\a.txt"}, &list);
  AppendWriteNode(context, NamePair{"x", "x"}, &list);
  AppendWriteNode(context, NamePair{"y", "y"}, &list);
  EXPECT_EQ(CompareSolidOrder(*list.head, *list.head->next), 0);
  // Names without an extension tie even when they differ, here y and x.
  EXPECT_EQ(CompareSolidOrder(*list.tail, *list.head->next->next), 0);
  EXPECT_EQ(CompareSolidOrder(*list.head, *list.tail), -1);
  EXPECT_EQ(CompareSolidOrder(*list.tail, *list.head), 1);
  FreeWriteList(&list);
}

// Both pages share base name and key, and the last two have no extension, so only q.exe moves.
TEST(SolidOrderTest, TiesKeepTheListedOrder) {
  EXPECT_EQ(Sorted({"d2\\page.html", "d1\\page.htm", "x\\b", "a", "q.exe"}),
            (Order{"q.exe", "d2\\page.html", "d1\\page.htm", "x\\b", "a"}));
}

}  // namespace
