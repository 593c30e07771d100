/*
 * Checks mask lists and the small helpers around them by calling the plug-in's functions and
 * comparing results with literal values. Most list tests build their list through a scope guard
 * that initialises, appends and releases; one links nodes by hand to get contents that appending
 * would not give. Matching then walks the nodes from head to tail. The option test works on the
 * shared plug-in context, so it resets that state before and after itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/context.h"
#include "interface/mask_list.h"
#include "interface/status.h"
#include "rarfmt.h"
#include "testing/plugin_context.h"
#include "testing/test_support.h"

namespace {

// A host-built list, released at the end of the scope.
struct MaskList {
  FileMaskList list;
  // Initialisation has to come before the first append. A refused mask is recorded as a failure
  // but does not stop construction, so the list may then be shorter than the test expects.
  explicit MaskList(const std::vector<std::string>& masks) {
    InitFileMaskList(&list);
    for (const auto& m : masks) EXPECT_EQ(AppendFileMask(m.c_str(), &list), 1);
  }
  ~MaskList() { DoneFileMaskList(&list); }
};

struct MatchCase {
  const char* mask;  // "" = the empty list
  const char* name;
  bool expected;
};

// The mask's form decides the reach. "*" has no extension, so it takes README but not a.txt, while
// "*.*" takes both. A directory with a wildcard name reaches subdirectories (DOCS\SUB\B.TXT), but
// the plain DOCS\A.TXT does not match DOCS\SUB\A.TXT.
TEST(MaskList, MatchTable) {
  const MatchCase cases[] = {
      {"", "anything.txt", 1},
      {"", "deep\\dir\\x", 1},
      {"*.*", "README", 1},
      {"*.*", "a.txt", 1},
      {"*.*", "dir\\sub\\a.b.c", 1},
      {"*", "README", 1},
      {"*", "dir\\Makefile", 1},
      {"*", "a.txt", 0},
      {"*.TXT", "docs\\a.txt", 1},
      {"DOCS\\*.TXT", "DOCS\\A.TXT", 1},
      {"DOCS\\*.TXT", "DOCS\\SUB\\B.TXT", 1},
      {"DOCS\\*.TXT", "A.TXT", 0},
      {"DOCS\\*.TXT", "DOCSX\\A.TXT", 0},
      {"DOCS\\A.TXT", "docs\\a.txt", 1},
      {"DOCS\\A.TXT", "DOCS\\SUB\\A.TXT", 0},
      {"DOCS\\A.TXT", "A.TXT", 0},
      {"A?.TXT", "AB.TXT", 1},
      {"A?.TXT", "A.TXT", 0},
      {"A?.TXT", "ABC.TXT", 0},
      {"docs/*.txt", "DOCS\\a.TXT", 1},
      {"DOCS\\*.TXT", "docs/sub/b.txt", 1},
      {"caf\xC3\xA9.*", "CAF\xC3\x89.TXT", 1},  // folded by the ANSI upper-casing
      {"*X.TXT", "ABX.TXT", 1},
      {"*X.TXT", "AXB.TXT", 0},
      {"*X.TXT", "AXBX.TXT", 1},                 // the last X, after trying the first
      {"*?.TXT", "A.TXT", 1},                    // ? after * needs one character
      {"*?.TXT", ".TXT", 0},
      {"**.TXT", "A.TXT", 0},                    // a * after a * is a literal asterisk
      {"**.TXT", "*.TXT", 1},
      {"C:\\DATA\\*.*", "c:\\data\\x.bin", 1},
      {"C:\\DATA\\*.*", "x.bin", 0},
  };
  for (const MatchCase& c : cases) {
    std::vector<std::string> masks;
    // An empty mask is not appended at all, which leaves a list without nodes, and such a list
    // matches every name. Only the mask is converted; the name is passed as written.
    if (c.mask[0] != '\0') masks.push_back(testing_support::Ansi(c.mask));  // the host's encoding
    MaskList list(masks);
    EXPECT_EQ(MatchesMaskList(c.name, &list.list), c.expected)
        << c.mask << " vs " << c.name;
  }
}

TEST(MaskList, FirstMatchingNodeOfSeveral) {
  MaskList list({"*.c", "docs\\readme", "*.h"});
  // Matches only the third node, so the walk must go on after two misses.
  EXPECT_TRUE(MatchesMaskList("src\\x.h", &list.list));
  EXPECT_TRUE(MatchesMaskList("docs\\README", &list.list));
  EXPECT_FALSE(MatchesMaskList("x.txt", &list.list));
}

// Nodes the host builds itself: a directory longer than any name and fields
// without their terminator match nothing and are never read past their end.
TEST(MaskList, HostBuiltNodesOutsideTheLimits) {
  // Both oversized nodes borrow this string's buffer, so it must outlive the list.
  std::string longDir(5000, 'D');
  longDir += "\\";
  FileMaskNode unterminated{};
  unterminated.dir = longDir.data();
  memset(unterminated.name, 'A', sizeof unterminated.name);
  memset(unterminated.ext, 'B', sizeof unterminated.ext);
  FileMaskNode overlong{};
  overlong.dir = longDir.data();
  strcpy(overlong.name, "*");
  strcpy(overlong.ext, "*");
  FileMaskNode plain{};
  char empty[] = "";
  plain.dir = empty;
  strcpy(plain.name, "x");
  strcpy(plain.ext, "txt");
  unterminated.next = &overlong;
  overlong.next = &plain;
  // The ordinary node comes last: x.txt can match only if the walk passes both bad nodes. All
  // nodes are locals, so this list is not given to DoneFileMaskList.
  FileMaskList list{&unterminated, &plain};
  EXPECT_FALSE(MatchesMaskList("a.txt", &list));
  EXPECT_TRUE(MatchesMaskList("x.txt", &list));
}

TEST(MaskList, NodesHoldTheSplitMask) {
  MaskList list({"C:/Work\\src/main.cpp", "noext", ".profile", "a.tar.gz"});
  const FileMaskNode* n = list.list.head;
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->dir, "C:\\Work\\src\\");
  EXPECT_STREQ(n->name, "main");
  EXPECT_STREQ(n->ext, "cpp");
  n = n->next;
  EXPECT_STREQ(n->dir, "");
  EXPECT_STREQ(n->name, "noext");
  EXPECT_STREQ(n->ext, "");
  n = n->next;
  EXPECT_STREQ(n->name, "");
  EXPECT_STREQ(n->ext, "profile");
  n = n->next;
  EXPECT_STREQ(n->name, "a.tar");
  EXPECT_STREQ(n->ext, "gz");
  EXPECT_EQ(n, list.list.tail);
  EXPECT_EQ(n->next, nullptr);
}

TEST(MaskList, NameOf255CharactersFillsTheField) {
  // 255 characters occupy indexes 0 to 254, leaving index 255 for the terminator.
  std::string name(255, 'n');
  MaskList list({name + ".e"});
  EXPECT_EQ(std::string(list.list.head->name), name);
  EXPECT_EQ(list.list.head->name[255], '\0');
}

TEST(MaskList, DoneEmptiesTheList) {
  // A bare list instead of the guard, whose destructor would release it a second time.
  FileMaskList list;
  InitFileMaskList(&list);
  AppendFileMask("a", &list);
  AppendFileMask("b", &list);
  DoneFileMaskList(&list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
}

// With server and share both present, the rest keeps its leading backslash. Without a share only
// the two leading backslashes go.
TEST(StripSharePrefix, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\server\\share\\dir\\f", "\\dir\\f"},
      {"\\\\server\\share", ""},
      {"\\\\server", "server"},
      {"dir\\f", "dir\\f"},
      {"\\dir\\f", "\\dir\\f"},
  };
  for (const auto& [source, expected] : cases) {
    char out[64];
    StripSharePrefix(source, out);
    EXPECT_STREQ(out, expected) << source;
  }
  char inPlace[] = "\\\\s\\sh\\x";
  StripSharePrefix(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "\\x");
}

TEST(UpperCaseCopy, InPlaceAndCopy) {
  char text[] = "docs\\a.txt";
  UpperCaseCopy(text, text);
  EXPECT_STREQ(text, "DOCS\\A.TXT");
  char out[16];
  // U+00E4 becomes U+00C4, still two bytes, so the length is unchanged.
  UpperCaseCopy("x\xC3\xA4", out);
  EXPECT_EQ(std::string(out), "X\xC3\x84");
}

TEST(Options, BitsOnOffAndTest) {
  // Clears bits an earlier test may have left in the shared context.
  DoneArcFile();
  const ArchiveContext& context = PluginContext();
  EXPECT_EQ(arOptionsAreOn(0), 1);
  // The result echoes the whole argument, although the context keeps only 0x0010 of it.
  EXPECT_EQ(arOptionsOn(0x10010), 0x10010);
  EXPECT_EQ(context.options, 0x0010);
  EXPECT_EQ(arOptionsAreOn(0x10), 1);
  // Every requested bit must be set: 0x10 is, 0x01 is not. Asking for 0 therefore succeeds above.
  EXPECT_EQ(arOptionsAreOn(0x11), 0);
  EXPECT_EQ(arOptionsOff(0x10), ~0x10);
  EXPECT_EQ(arOptionsAreOn(0x10), 0);
  arOptionsOn(0x4);
  DoneArcFile();
  EXPECT_EQ(context.options, 0);
}

}  // namespace
