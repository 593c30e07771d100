// RAR 2.9 keys of long passwords: from 29 characters on, the format's old
// hash routine changed the password buffer between rounds, and the
// independent readers derive the keys so. The fixtures were checked by
// them (testing/fixtures/README.md); a derivation that differs fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/unrar.h"

namespace {

struct Fixture {
  std::string archive;
  std::string password;  // UTF-8
};

std::vector<Fixture> ReadPasswords() {
  std::vector<Fixture> out;
  std::ifstream in(testing_support::FixturePath("long-passwords/PASSWORDS.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

int TestEntry(const std::string& archive, const std::string& password) {
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  if (h == nullptr) return -1;
  RARSetPassword(h, password.c_str());
  auto header = std::make_unique<RARHeaderDataEx>();
  int rc = RARReadHeaderEx(h, header.get());
  if (rc == ERAR_SUCCESS) rc = RARProcessFile(h, RAR_TEST, nullptr, nullptr);
  RARCloseArchive(h);
  return rc;
}

TEST(LongPasswords, Rar29KeysAgreeWithTheIndependentReaders) {
  const std::vector<Fixture> fixtures = ReadPasswords();
  ASSERT_EQ(fixtures.size(), 7u);
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.archive);
#ifdef _WIN32
    // The call interface's narrow password is in the ANSI code page there.
    bool ascii = true;
    for (const char c : f.password) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) continue;
#endif
    const std::string path = testing_support::FixturePath("long-passwords/" + f.archive);
    EXPECT_EQ(TestEntry(path, f.password), ERAR_SUCCESS);
    // One character less is another key, up to the format's 127 characters.
    std::string shorter = f.password;
    while (!shorter.empty()) {
      const unsigned char last = static_cast<unsigned char>(shorter.back());
      shorter.pop_back();
      if ((last & 0xC0) != 0x80) break;  // the first byte of the character
    }
    if (f.archive != "ascii140.rar") {
      EXPECT_EQ(TestEntry(path, shorter), ERAR_BAD_DATA);
    } else {
      // Characters beyond the 127th are not part of the key.
      EXPECT_EQ(TestEntry(path, f.password.substr(0, 127)), ERAR_SUCCESS);
    }
  }
}

}  // namespace
