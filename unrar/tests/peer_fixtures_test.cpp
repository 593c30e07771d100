// Archives of the format owner's archiver from other readers' test suites
// (fixtures/peers): AES-enciphered data and headers of RAR 2.9 and RAR 5,
// and RAR 1.3/1.4 archives, solid and under their byte cipher.
// Each lists, tests and extracts as EXPECTED.tsv records, with the password
// set beforehand or given through the callback; a wrong password fails with
// the library's status and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/crc32.h"
#include "unrar/session.h"
#include "unrar/text.h"
#include "unrar/unrar.h"

namespace {

using testing_support::FixturePath;
using testing_support::TempDir;

struct Expected {
  uint64_t size = 0;
  uint32_t crc = 0;
};

struct ExpectedArchive {
  std::string password;  // empty: none
  std::map<std::string, Expected> files;
};

std::map<std::string, ExpectedArchive> ReadExpected() {
  std::ifstream in(FixturePath("peers/EXPECTED.tsv"));
  std::map<std::string, ExpectedArchive> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f.size() < 6 || f[1] != "file") continue;
    ExpectedArchive& a = out[f[0]];
    if (f[5] != "-") a.password = f[5];
    a.files[f[2]] = {std::stoull(f[3]), static_cast<uint32_t>(std::stoul(f[4], nullptr, 16))};
  }
  return out;
}

// The names are UTF-8; a Windows narrow path would be in the ANSI code page.
std::vector<uint8_t> ReadExtracted(const std::string& dir, const std::string& name) {
  std::ifstream in(std::filesystem::path(dir) / std::filesystem::u8path(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Walk {
  std::string password;        // set with RARSetPassword when not empty
  std::string callbackAnswer;  // what the callback answers when asked; empty: it refuses
  int asks = 0;
  uint32_t crc = 0xFFFFFFFFu;
};

int UNRAR_CALL Answer(unsigned msg, RAR_LPARAM user, RAR_LPARAM p1, RAR_LPARAM p2) {
  Walk& w = *reinterpret_cast<Walk*>(user);
  if (msg == UCM_PROCESSDATA) {
    w.crc = unrar::Crc32Update(w.crc, reinterpret_cast<const void*>(p1), static_cast<size_t>(p2));
    return 0;
  }
  if (msg != UCM_NEEDPASSWORD) return 0;
  w.asks++;
  if (w.callbackAnswer.empty() || static_cast<size_t>(p2) <= w.callbackAnswer.size()) return -1;
  std::memcpy(reinterpret_cast<char*>(p1), w.callbackAnswer.c_str(), w.callbackAnswer.size() + 1);
  return 1;
}

struct Result {
  int openResult = -1;
  int endResult = -1;
  std::map<std::string, Expected> files;  // what was tested: size and CRC of the data
  std::map<std::string, int> results;
};

Result RunArchive(const std::string& path, Walk& w, int operation, const std::string& dest = "") {
  Result r;
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  r.openResult = static_cast<int>(open.OpenResult);
  if (!h) return r;
  RARSetCallback(h, Answer, reinterpret_cast<RAR_LPARAM>(&w));
  if (!w.password.empty()) RARSetPassword(h, w.password.c_str());
  auto header = std::make_unique<RARHeaderDataEx>();
  int rc;
  while ((rc = RARReadHeaderEx(h, header.get())) == ERAR_SUCCESS) {
    std::string name = unrar::WideToUtf8(header->FileNameW);
    for (char& c : name)
      if (c == '\\') c = '/';
    w.crc = 0xFFFFFFFFu;
    const int result = RARProcessFile(h, operation, dest.empty() ? nullptr : dest.c_str(), nullptr);
    r.results[name] = result;
    if ((header->Flags & RHDF_DICTMASK) != RHDF_DIRECTORY)
      r.files[name] = {uint64_t{header->UnpSizeHigh} << 32 | header->UnpSize, ~w.crc};
    if (r.results.size() > 100) break;
  }
  r.endResult = rc;
  RARCloseArchive(h);
  return r;
}

TEST(PeerFixtures, ArchivesTestAsRecorded) {
  const auto archives = ReadExpected();
  int enciphered = 0;
  for (const auto& [name, a] : archives) {
    enciphered += a.password.empty() ? 0 : 1;
    SCOPED_TRACE(name);
    // The password set beforehand, then given only when the callback asks.
    for (int how = 0; how < (a.password.empty() ? 1 : 2); how++) {
      Walk w;
      (how == 0 ? w.password : w.callbackAnswer) = a.password;
      const Result r = RunArchive(FixturePath("peers/" + name), w, RAR_TEST);
      ASSERT_EQ(r.openResult, ERAR_SUCCESS);
      EXPECT_EQ(r.endResult, ERAR_END_ARCHIVE);
      EXPECT_EQ(w.asks, how == 0 || a.password.empty() ? 0 : 1) << "asked once, then kept";
      EXPECT_EQ(r.files.size(), a.files.size());
      for (const auto& [file, want] : a.files) {
        ASSERT_TRUE(r.files.count(file)) << file;
        EXPECT_EQ(r.results.at(file), ERAR_SUCCESS) << file;
        EXPECT_EQ(r.files.at(file).size, want.size) << file;
        EXPECT_EQ(r.files.at(file).crc, want.crc) << file;
      }
    }
  }
  EXPECT_EQ(enciphered, 5);
  EXPECT_EQ(archives.size(), 8u);
}

// Extracted, each file has the recorded bytes; with a wrong password or
// none, nothing is written. RAR 5 entries and headers carry a password
// check; RAR 2.9 and RAR 1.4 ones do not, so there a wrong password shows
// as bad data (a header that makes no sense is a wrong password).
TEST(PeerFixtures, WrongOrMissingPasswordWritesNothing) {
  struct Case {
    const char* name;
    int wrongAtHeaders;  // the first header read's result; 0: the headers are plain
    int wrongAtData;
  };
  const Case cases[] = {
      {"Rar.encrypted_filesOnly.rar", 0, ERAR_BAD_DATA},
      {"test_read_format_rar_encryption_header.rar", ERAR_BAD_PASSWORD, 0},
      {"Rar5.encrypted_filesAndHeader.rar", ERAR_BAD_PASSWORD, 0},
      {"test_read_format_rar5_solid_encrypted.rar", 0, ERAR_BAD_PASSWORD},
      {"rar14-password-stored.rar", 0, ERAR_BAD_DATA},
  };
  const auto archives = ReadExpected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExpectedArchive& a = archives.at(c.name);
    const std::string path = FixturePath(std::string("peers/") + c.name);
    {
      TempDir out;
      Walk w;
      w.password = a.password;
      const Result r = RunArchive(path, w, RAR_EXTRACT, out.path());
      EXPECT_EQ(r.endResult, ERAR_END_ARCHIVE);
      for (const auto& [file, want] : a.files) {
        const std::vector<uint8_t> bytes = ReadExtracted(out.path(), file);
        EXPECT_EQ(bytes.size(), want.size) << file;
        EXPECT_EQ(~unrar::Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()), want.crc) << file;
      }
    }
    for (const char* password : {"wrong", ""}) {
      TempDir out;
      Walk w;
      w.password = password;
      const Result r = RunArchive(path, w, RAR_EXTRACT, out.path());
      ASSERT_EQ(r.openResult, ERAR_SUCCESS);
      if (c.wrongAtHeaders != 0) {
        EXPECT_TRUE(r.results.empty());
        EXPECT_EQ(r.endResult, *password ? c.wrongAtHeaders : ERAR_MISSING_PASSWORD);
      } else {
        EXPECT_EQ(r.endResult, ERAR_END_ARCHIVE);
        bool sawFailure = false;
        for (const auto& [file, result] : r.results) {
          if (result == ERAR_SUCCESS) continue;
          sawFailure = true;
          // A solid chain broken by the first entry fails the rest as bad data.
          EXPECT_TRUE(result == (*password ? c.wrongAtData : ERAR_MISSING_PASSWORD) || result == ERAR_BAD_DATA)
              << file << " " << result;
        }
        EXPECT_TRUE(sawFailure);
      }
      size_t files = 0;
      for (const auto& d : std::filesystem::recursive_directory_iterator(out.path()))
        files += d.is_regular_file() ? 1 : 0;
      EXPECT_EQ(files, 0u) << password;
    }
  }
}

// Every cut and a run of byte changes of each archive, with its password:
// each call ends with a result, never a crash or a hang.
TEST(PeerFixtures, DamagedArchivesEndWithAResult) {
  const std::set<int> results = {ERAR_SUCCESS,     ERAR_END_ARCHIVE,    ERAR_NO_MEMORY,        ERAR_BAD_DATA,
                                 ERAR_BAD_ARCHIVE, ERAR_UNKNOWN_FORMAT, ERAR_EOPEN,            ERAR_ECREATE,
                                 ERAR_EREAD,       ERAR_UNKNOWN,        ERAR_MISSING_PASSWORD, ERAR_BAD_PASSWORD};
  TempDir dir;
  for (const auto& [name, a] : ReadExpected()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> original = testing_support::ReadFileBytes(FixturePath("peers/" + name));
    const size_t step = original.size() / 60 + 1;
    for (size_t at = 0; at < original.size(); at += step) {
      for (int variant = 0; variant < 2; variant++) {
        std::vector<uint8_t> bytes = original;
        if (variant == 0) bytes.resize(at);
        else bytes[at] ^= static_cast<uint8_t>(0x21 + at);
        const std::string path = dir / "damaged.rar";
        testing_support::WriteFileBytes(path, bytes);
        Walk w;
        w.password = a.password;
        const Result r = RunArchive(path, w, RAR_TEST);
        if (r.openResult != ERAR_SUCCESS) {
          EXPECT_TRUE(results.count(r.openResult)) << at << " open " << r.openResult;
          continue;
        }
        EXPECT_TRUE(results.count(r.endResult)) << at << " end " << r.endResult;
        for (const auto& [file, result] : r.results) EXPECT_TRUE(results.count(result)) << at << " " << result;
      }
    }
  }
}

// Inputs the fuzzers found: each ends with a result.
TEST(PeerFixtures, HostileArchivesEndWithAResult) {
  const std::set<int> damage = {ERAR_BAD_DATA, ERAR_BAD_ARCHIVE, ERAR_UNKNOWN_FORMAT, ERAR_EREAD};
  for (const auto& file : std::filesystem::directory_iterator(FixturePath("hostile"))) {
    SCOPED_TRACE(file.path().filename().string());
    Walk w;
    const Result r = RunArchive(file.path().string(), w, RAR_TEST);
    if (r.openResult != ERAR_SUCCESS) {
      EXPECT_TRUE(damage.count(r.openResult)) << r.openResult;
      continue;
    }
    EXPECT_TRUE(damage.count(r.endResult)) << r.endResult;
  }
}

// The archive comments of RAR 2.9 and RAR 5 (service headers, the first
// compressed) through the open record's buffer; a buffer too small gets
// what fits and says so.
TEST(PeerFixtures, ArchiveCommentsAsRecorded) {
  std::ifstream in(FixturePath("peers/EXPECTED.tsv"));
  std::map<std::string, std::string> comments;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f.size() < 6 || f[1] != "comment") continue;
    // "\\n" in the table stands for a line end.
    std::string text;
    for (size_t i = 0; i < f[5].size(); i++) {
      if (f[5].compare(i, 2, "\\n") == 0) {
        text += '\n';
        i++;
      } else {
        text += f[5][i];
      }
    }
    comments[f[0]] = text;
  }
  ASSERT_EQ(comments.size(), 2u);
  for (const auto& [name, text] : comments) {
    SCOPED_TRACE(name);
    for (const unsigned capacity : {256u, 5u}) {
      std::vector<char> buffer(capacity, 'x');
      RAROpenArchiveData open{};
      const std::string path = FixturePath("peers/" + name);
      open.ArcName = path.c_str();
      open.OpenMode = RAR_OM_LIST;
      open.CmtBuf = buffer.data();
      open.CmtBufSize = capacity;
      void* h = RAROpenArchive(&open);
      ASSERT_NE(h, nullptr);
      if (capacity > text.size()) {
        EXPECT_EQ(open.CmtState, static_cast<unsigned>(RAR_CMT_READ));
        EXPECT_EQ(std::string(buffer.data()), text);
        EXPECT_EQ(open.CmtSize, text.size() + 1);
      } else {
        EXPECT_EQ(open.CmtState, static_cast<unsigned>(RAR_CMT_SMALL_BUF));
        EXPECT_EQ(std::string(buffer.data()), text.substr(0, capacity - 1));
      }
      // The entries are all there after the comment was read.
      auto header = std::make_unique<RARHeaderDataEx>();
      int entries = 0;
      while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS && RARProcessFile(h, RAR_SKIP, nullptr, nullptr) == 0)
        entries++;
      EXPECT_EQ(entries, 6);
      RARCloseArchive(h);
    }
  }
}

// The slow key derivation runs once per salt, not once per entry or header:
// the entries of an archive share one.
TEST(PeerFixtures, KeysAreDerivedOncePerSalt) {
  struct Case {
    const char* name;
    const char* password;
    size_t keys29, keys50;
  };
  const Case cases[] = {
      {"Rar.encrypted_filesOnly.rar", "test", 1, 0},
      // Its headers have a salt of their own, the entries one more.
      {"test_read_format_rar_encryption_header.rar", "12345678", 2, 0},
      {"test_read_format_rar5_solid_encrypted.rar", "password", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = FixturePath(std::string("peers/") + c.name);
    RAROpenArchiveData open{};
    open.ArcName = path.c_str();
    open.OpenMode = RAR_OM_EXTRACT;
    void* h = RAROpenArchive(&open);
    ASSERT_NE(h, nullptr);
    RARSetPassword(h, c.password);
    auto header = std::make_unique<RARHeaderDataEx>();
    int tested = 0;
    while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS && RARProcessFile(h, RAR_TEST, nullptr, nullptr) == 0)
      tested++;
    EXPECT_GE(tested, 2);
    const unrar::KeyCache& keys = static_cast<unrar::Session*>(h)->keys;
    EXPECT_EQ(keys.keys29.size(), c.keys29);
    EXPECT_EQ(keys.keys50.size(), c.keys50);
    RARCloseArchive(h);
  }
}

}  // namespace
