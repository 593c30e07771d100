// RAR 2.9-4.x and RAR 5 archives written by RAR itself (fixtures/modern):
// every archive lists, tests and extracts as an independent reader recorded
// in EXPECTED.tsv; enciphered entries need a password while the plain ones
// beside them are extracted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/rar5_checksums.h"
#include "testing/test_support.h"
#include "unrar/text.h"
#include "unrar/crc32.h"
#include "unrar/unrar.h"

namespace {

using testing_support::FixturePath;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

struct Expected {
  std::string kind;    // file, dir or link
  std::string path;
  uint64_t size = 0;
  std::string value;   // CRC-32 in hex, or the link's target
};

struct ExpectedArchive {
  std::string name;
  std::vector<Expected> objects;
};

std::vector<ExpectedArchive> ReadExpected() {
  std::ifstream in(FixturePath("modern/EXPECTED.tsv"));
  std::vector<ExpectedArchive> out;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f.size() < 2) continue;
    if (out.empty() || out.back().name != f[0]) out.push_back({f[0], {}});
    if (f[1] != "file" && f[1] != "dir" && f[1] != "link") continue;
    if (f.size() < 5) continue;
    out.back().objects.push_back({f[1], f[2], std::stoull(f[3]), f[4]});
  }
  return out;
}

struct Entry {
  std::string name;  // UTF-8, '/' separated
  unsigned flags = 0;
  unsigned unpVer = 0;
  unsigned method = 0;
  uint64_t size = 0;
  int result = -1;
};

struct Walked {
  int openResult = -1;
  int endResult = -1;
  std::vector<Entry> entries;
  int passwordAsks = 0;
};

int UNRAR_CALL CountPasswordAsks(unsigned msg, RAR_LPARAM user, RAR_LPARAM, RAR_LPARAM) {
  if (msg == UCM_NEEDPASSWORD) ++*reinterpret_cast<int*>(user);
  return msg == UCM_NEEDPASSWORD ? -1 : 0;
}

Walked Walk(const std::string& path, unsigned mode, int operation, const std::string& dest = "") {
  Walked run;
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = mode;
  void* h = RAROpenArchive(&open);
  run.openResult = static_cast<int>(open.OpenResult);
  if (!h) return run;
  RARSetCallback(h, CountPasswordAsks, reinterpret_cast<RAR_LPARAM>(&run.passwordAsks));
  auto header = std::make_unique<RARHeaderDataEx>();
  int rc;
  while ((rc = RARReadHeaderEx(h, header.get())) == ERAR_SUCCESS) {
    Entry e;
    e.name = unrar::WideToUtf8(header->FileNameW);
    for (char& c : e.name)
      if (c == '\\') c = '/';
    e.flags = header->Flags;
    e.unpVer = header->UnpVer;
    e.method = header->Method;
    e.size = uint64_t{header->UnpSizeHigh} << 32 | header->UnpSize;
    e.result = RARProcessFile(h, operation, dest.empty() ? nullptr : dest.c_str(), nullptr);
    run.entries.push_back(e);
    if (run.entries.size() > 1000) break;
  }
  run.endResult = rc;
  RARCloseArchive(h);
  return run;
}

bool IsEncrypted(const Entry& e) { return (e.flags & RHDF_ENCRYPTED) != 0; }
bool IsDirectory(const Entry& e) { return (e.flags & RHDF_DICTMASK) == RHDF_DIRECTORY; }

// What processing an entry must answer: enciphered data needs the password,
// which the walk's callback refuses, and RAR 2.9 and RAR 5 data of every
// other kind is the library's own.
int WantedResult(const Entry& e) {
  return IsEncrypted(e) && !IsDirectory(e) ? ERAR_MISSING_PASSWORD : ERAR_SUCCESS;
}


// Everything below root: relative path -> kind (f, d or l); links are
// not followed.
std::map<std::string, char> Collect(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, char> out;
  for (const fs::directory_entry& d : fs::recursive_directory_iterator(root)) {
    const fs::file_status st = d.symlink_status();
    const std::string rel = d.path().lexically_relative(root).string();
    out[rel] = fs::is_symlink(st) ? 'l' : fs::is_directory(st) ? 'd' : 'f';
  }
  return out;
}

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

TEST(ModernFixtures, ListTestAndExtractAsRecorded) {
  const std::vector<ExpectedArchive> archives = ReadExpected();
  ASSERT_GE(archives.size(), 17u);
  for (const ExpectedArchive& a : archives) {
    SCOPED_TRACE(a.name);
    const std::string path = FixturePath("modern/" + a.name);

    const Walked listed = Walk(path, RAR_OM_LIST, RAR_SKIP);
    ASSERT_EQ(listed.openResult, ERAR_SUCCESS);
    EXPECT_EQ(listed.endResult, ERAR_END_ARCHIVE);
    // Every recorded object is an entry, or a directory above entries.
    std::set<std::string> names;
    for (const Entry& e : listed.entries) names.insert(e.name);
    for (const Expected& x : a.objects) {
      bool above = false;
      for (const std::string& n : names)
        if (n.compare(0, x.path.size() + 1, x.path + "/") == 0) above = true;
      EXPECT_TRUE(names.count(x.path) || (x.kind == "dir" && above)) << x.path << " is not listed";
    }

    const Walked tested = Walk(path, RAR_OM_EXTRACT, RAR_TEST);
    ASSERT_EQ(tested.entries.size(), listed.entries.size());
    EXPECT_EQ(tested.endResult, ERAR_END_ARCHIVE);
    int enciphered = 0;
    for (const Entry& e : tested.entries) {
      EXPECT_EQ(e.result, WantedResult(e)) << "test " << e.name;
      enciphered += IsEncrypted(e) && !IsDirectory(e) ? 1 : 0;
    }
    // The password is asked for by each enciphered entry, since the answer was no.
    EXPECT_EQ(tested.passwordAsks, enciphered);

    TempDir out;
    const Walked extracted = Walk(path, RAR_OM_EXTRACT, RAR_EXTRACT, out.path());
    ASSERT_EQ(extracted.entries.size(), listed.entries.size());
    for (const Entry& e : extracted.entries)
      EXPECT_EQ(e.result, WantedResult(e)) << "extract " << e.name;

    std::map<std::string, char> tree = Collect(out.path());
    std::set<std::string> wanted;
    std::map<std::string, int> resultOf;
    for (const Entry& e : extracted.entries) resultOf[e.name] = e.result;
    for (const Expected& x : a.objects) {
      SCOPED_TRACE(x.path);
      bool decodable = resultOf.count(x.path) && resultOf[x.path] == ERAR_SUCCESS;
      if (!decodable && x.kind == "file") {
        EXPECT_EQ(tree.count(x.path), 0u) << "a file left behind by a failed entry";
        continue;
      }
      // A directory that is no entry is made for what lies below it.
      if (x.kind == "dir" && !resultOf.count(x.path)) {
        decodable = false;
        for (const auto& [name, result] : resultOf)
          if (result == ERAR_SUCCESS && name.compare(0, x.path.size() + 1, x.path + "/") == 0) decodable = true;
        if (!decodable) continue;
      }
      wanted.insert(x.path);
      const std::string full = out / x.path;
      if (x.kind == "dir") {
        EXPECT_EQ(tree[x.path], 'd');
      } else if (x.kind == "file") {
        // The recording reader wrote RAR 2.9 links as files holding their
        // target; here they are links, with that target.
        std::vector<uint8_t> data;
        if (tree[x.path] == 'l') {
          const std::string target = LinkTarget(full);
          data.assign(target.begin(), target.end());
        } else {
          ASSERT_EQ(tree[x.path], 'f');
          data = ReadFileBytes(full);
        }
        EXPECT_EQ(data.size(), x.size);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", ~unrar::Crc32Update(0xFFFFFFFFu, data.data(), data.size()));
        EXPECT_EQ(crc, x.value);
      } else {
        // A symbolic link with the recorded target, or a hard link (the
        // recording reader turned those into symbolic ones) to the same data.
        if (tree[x.path] == 'l') {
          EXPECT_EQ(LinkTarget(full), x.value);
        } else {
          ASSERT_EQ(tree[x.path], 'f');
          const std::string base = x.path.find('/') == std::string::npos ? "" : x.path.substr(0, x.path.rfind('/') + 1);
          EXPECT_EQ(ReadFileBytes(full), ReadFileBytes(out / (base + x.value)));
        }
      }
    }
    // Nothing more than recorded: RAR 2.9 links are recorded as files by
    // that reader, and a link where it wrote a file is as good.
    for (const auto& [rel, kind] : tree) {
      bool parentOfWanted = false;
      for (const std::string& w : wanted)
        if (w.compare(0, rel.size() + 1, rel + "/") == 0) parentOfWanted = true;
      EXPECT_TRUE(wanted.count(rel) || (kind == 'd' && parentOfWanted)) << rel << " is extra";
    }
  }
}

// The two self-extracting programs: the archive is found behind each stub.
TEST(ModernFixtures, ArchivesBehindProgramStubsAreFound) {
  for (const char* name : {"rar_sfx.exe", "rar5_sfx.exe"}) {
    SCOPED_TRACE(name);
    const Walked listed = Walk(FixturePath(std::string("modern/") + name), RAR_OM_LIST, RAR_SKIP);
    ASSERT_EQ(listed.openResult, ERAR_SUCCESS);
    EXPECT_FALSE(listed.entries.empty());
  }
}

// RAR 5 headers as the records show them.
TEST(ModernFixtures, Rar5HeaderFields) {
  const Walked run = Walk(FixturePath("modern/rar5_win32.rar"), RAR_OM_LIST, RAR_SKIP);
  ASSERT_EQ(run.openResult, ERAR_SUCCESS);
  ASSERT_FALSE(run.entries.empty());
  bool sawDirectory = false;
  for (const Entry& e : run.entries) {
    EXPECT_EQ(e.unpVer, 50u) << e.name;
    if (e.name == "testdir") {
      sawDirectory = true;
      EXPECT_TRUE(IsDirectory(e));
    }
    if (e.name == "test.bin") {
      EXPECT_EQ(e.size, 1200u);
      EXPECT_NE(e.method, 0x30u);
    }
  }
  EXPECT_TRUE(sawDirectory);
}

}  // namespace

namespace {

// What `lsar -t` says of each entry: true when it tests OK (links and
// directories, which it prints without a verdict, count as passed).
std::map<std::string, bool> LsarVerdicts(const std::string& path) {
  const testing_support::CommandResult r =
      testing_support::RunCommand("lsar -t -p not-the-password '" + path + "' 2>&1");
  std::map<std::string, bool> out;
  std::stringstream ss(r.output);
  std::string line;
  while (std::getline(ss, line)) {
    const size_t dots = line.rfind("... ");
    const size_t bare = line.size() >= 3 && line.compare(line.size() - 3, 3, "...") == 0 ? line.size() - 3 : std::string::npos;
    const size_t at = dots != std::string::npos ? dots : bare;
    if (at == std::string::npos || at == 0) continue;
    std::string name = line.substr(0, at);
    if (name.back() == '/') name.pop_back();
    const std::string verdict = dots != std::string::npos ? line.substr(dots + 4) : "";
    out[name] = verdict.empty() || verdict == "OK.";
  }
  return out;
}

// Where the two readers part, and why.
bool KnownDisagreement(const std::string& archive, const std::string& entry) {
  // unar fails this RAR 1.5 stream, which the other independent readers accept.
  return archive == "rar15-comment.rar" && entry == "FILE1.TXT";
}

TEST(ModernFixtures, TestResultsAgreeWithLsar) {
  std::vector<std::string> archives = {"lit20.rar", "rar15-comment.rar", "rar2-unix-owner.rar",
                                       "rar3-solid.rar", "seektest.rar", "rar3-vols.part1.rar"};
  for (const ExpectedArchive& a : ReadExpected())
    // lsar cannot parse the first, nor find the archive in the second.
    if (a.name != "rar5_encrypted.rar" && a.name != "rar5_sfx.exe") archives.push_back("modern/" + a.name);
  for (const std::string& name : archives) {
    SCOPED_TRACE(name);
    const std::string path = FixturePath(name);
    const std::string base = name.substr(name.find('/') == std::string::npos ? 0 : name.find('/') + 1);
    const std::map<std::string, bool> lsar = LsarVerdicts(path);
    const Walked ours = Walk(path, RAR_OM_EXTRACT, RAR_TEST);
    ASSERT_FALSE(ours.entries.empty());
    for (const Entry& e : ours.entries) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(lsar.count(e.name)) << "lsar does not list it";
      if (KnownDisagreement(base, e.name)) continue;
      // unar lacks RAR 5 solid data: where it fails, EXPECTED.tsv (made by
      // another reader) has the last word.
      if (lsar.at(e.name)) {
        EXPECT_EQ(e.result, ERAR_SUCCESS) << "lsar tests it OK";
      }
    }
  }
}

// Every cut and a run of single-byte changes of the RAR 2.9 (PPM data in
// rar_compress_best) and RAR 5 fixtures ends each call with a result: never
// a crash, a hang or a file left behind by an entry that failed.
TEST(ModernFixtures, DamagedAndTruncatedArchivesEndWithAResult) {
  const std::set<int> results = {ERAR_SUCCESS,     ERAR_END_ARCHIVE, ERAR_NO_MEMORY, ERAR_BAD_DATA,
                                 ERAR_BAD_ARCHIVE, ERAR_UNKNOWN_FORMAT, ERAR_EOPEN,  ERAR_ECREATE,
                                 ERAR_EREAD,       ERAR_UNKNOWN,     ERAR_MISSING_PASSWORD, ERAR_BAD_PASSWORD};
  TempDir dir;
  for (const char* name : {"modern/rar_compress_normal.rar", "modern/rar_compress_best.rar", "modern/rar_unicode.rar",
                           "modern/rar4_encrypted.rar",
                           "modern/rar_filter.rar", "modern/rar.rar", "rar3-solid.rar",
                           "modern/rar5_compressed.rar", "modern/rar5_solid.rar", "modern/rar5_stored.rar",
                           "modern/rar5_symlink.rar", "modern/rar5_encrypted.rar", "modern/rar5_win32.rar"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> original = ReadFileBytes(FixturePath(name));
    const size_t step = original.size() / 150 + 1;
    for (size_t at = 0; at < original.size(); at += step) {
      for (int variant = 0; variant < 2; variant++) {
        std::vector<uint8_t> bytes = original;
        if (variant == 0) bytes.resize(at);
        else bytes[at] ^= static_cast<uint8_t>(0x21 + at);
        const std::string path = dir / "damaged.rar";
        testing_support::WriteFileBytes(path, bytes);
        for (int operation : {RAR_SKIP, RAR_TEST}) {
          const Walked run = Walk(path, operation == RAR_SKIP ? RAR_OM_LIST : RAR_OM_EXTRACT, operation);
          EXPECT_TRUE(results.count(run.openResult)) << at << " open " << run.openResult;
          if (run.openResult != ERAR_SUCCESS) continue;
          EXPECT_TRUE(results.count(run.endResult)) << at << " end " << run.endResult;
          for (const Entry& e : run.entries) EXPECT_TRUE(results.count(e.result)) << at << " " << e.result;
        }
      }
    }
  }
}

}  // namespace

namespace {

// The RAR 5 volume set with one volume in the middle cut or changed: the
// entries whose data crosses it end with a result, never a crash or a hang,
// and the intact set still tests clean afterwards.
TEST(ModernFixtures, DamagedRar5VolumeEndsWithAResult) {
  const std::set<int> results = {ERAR_SUCCESS, ERAR_END_ARCHIVE, ERAR_BAD_DATA, ERAR_BAD_ARCHIVE,
                                 ERAR_EOPEN,   ERAR_EREAD,       ERAR_UNKNOWN_FORMAT};
  TempDir dir;
  auto volume = [](int i) { return "rar5_multiarchive.part0" + std::to_string(i) + ".rar"; };
  for (int i = 1; i <= 8; i++) std::filesystem::copy_file(FixturePath("modern/" + volume(i)), dir / volume(i));
  const std::vector<uint8_t> original = ReadFileBytes(dir / volume(3));
  const size_t step = original.size() / 60 + 1;
  bool sawBadData = false;
  for (size_t at = 0; at < original.size(); at += step) {
    for (int variant = 0; variant < 2; variant++) {
      std::vector<uint8_t> bytes = original;
      if (variant == 0) bytes.resize(at);
      else bytes[at] ^= static_cast<uint8_t>(0x5B + at);
      testing_support::WriteFileBytes(dir / volume(3), bytes);
      const Walked run = Walk(dir / volume(1), RAR_OM_EXTRACT, RAR_TEST);
      ASSERT_EQ(run.openResult, ERAR_SUCCESS);
      EXPECT_TRUE(results.count(run.endResult)) << at << " end " << run.endResult;
      for (const Entry& e : run.entries) {
        EXPECT_TRUE(results.count(e.result)) << at << " " << e.name << " " << e.result;
        sawBadData = sawBadData || e.result == ERAR_BAD_DATA;
      }
    }
  }
  EXPECT_TRUE(sawBadData);
  testing_support::WriteFileBytes(dir / volume(3), original);
  for (const Entry& e : Walk(dir / volume(1), RAR_OM_EXTRACT, RAR_TEST).entries)
    EXPECT_EQ(e.result, ERAR_SUCCESS) << e.name;
}

// A RAR 2.9 entry whose packed size says more than the volume holds is bad
// data at once: its bytes cannot be there.
TEST(ModernFixtures, PackedSizeBeyondTheVolumeIsBadData) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("modern/rar_compress_normal.rar"));
  const size_t mainSize = bytes[7 + 5] | bytes[7 + 6] << 8;
  const size_t h = 7 + mainSize;  // the first entry's header
  ASSERT_EQ(bytes[h + 2], 0x74);
  const size_t headSize = bytes[h + 5] | bytes[h + 6] << 8;
  for (int i = 0; i < 4; i++) bytes[h + 7 + i] = static_cast<uint8_t>(0xFFFF0000u >> (8 * i));
  const uint16_t crc = static_cast<uint16_t>(~unrar::Crc32Update(0xFFFFFFFFu, &bytes[h + 2], headSize - 2));
  bytes[h] = static_cast<uint8_t>(crc);
  bytes[h + 1] = static_cast<uint8_t>(crc >> 8);
  TempDir dir;
  testing_support::WriteFileBytes(dir / "big.rar", bytes);
  const Walked run = Walk(dir / "big.rar", RAR_OM_EXTRACT, RAR_TEST);
  ASSERT_EQ(run.openResult, ERAR_SUCCESS);
  ASSERT_FALSE(run.entries.empty());
  EXPECT_EQ(run.entries[0].result, ERAR_BAD_DATA);
}

}  // namespace

namespace {

// RAR 5 with every header enciphered (no password check): an archive, but
// nothing of it can be read without the right password.
std::vector<uint8_t> Rar5WithEncryptedHeaders() {
  std::vector<uint8_t> body = {4, 0, 0, 0, 15};  // type, flags, version, flags, KDF count
  for (int i = 0; i < 16; i++) body.push_back(static_cast<uint8_t>(i * 7));  // salt
  std::vector<uint8_t> header = {static_cast<uint8_t>(body.size())};
  header.insert(header.end(), body.begin(), body.end());
  const uint32_t crc = ~unrar::Crc32Update(0xFFFFFFFFu, header.data(), header.size());
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  out.insert(out.end(), header.begin(), header.end());
  out.resize(out.size() + 64, 0xA5);  // enciphered headers follow
  return out;
}

TEST(ModernFixtures, EncipheredRar5HeadersNeedTheRightPassword) {
  TempDir dir;
  testing_support::WriteFileBytes(dir / "hidden5.rar", Rar5WithEncryptedHeaders());
  const Walked run = Walk(dir / "hidden5.rar", RAR_OM_LIST, RAR_SKIP);
  EXPECT_EQ(run.openResult, ERAR_SUCCESS);
  EXPECT_TRUE(run.entries.empty());
  EXPECT_EQ(run.endResult, ERAR_MISSING_PASSWORD);  // the callback said no
  EXPECT_EQ(run.passwordAsks, 1);
}

}  // namespace

namespace {

struct VolumeAsks {
  std::string answerDir;           // where the missing volumes are
  std::vector<std::string> asked;  // names asked for
  uint64_t dataBytes = 0;
};

int UNRAR_CALL AnswerVolumes(unsigned msg, RAR_LPARAM user, RAR_LPARAM p1, RAR_LPARAM p2) {
  auto& v = *reinterpret_cast<VolumeAsks*>(user);
  if (msg == UCM_PROCESSDATA) v.dataBytes += static_cast<uint64_t>(p2);
  if (msg != UCM_CHANGEVOLUME || p2 != RAR_VOL_ASK) return 0;
  char* name = reinterpret_cast<char*>(p1);
  const std::string base = std::filesystem::path(name).filename().string();
  v.asked.push_back(base);
  const std::string moved = v.answerDir + "/" + base;
  if (v.answerDir.empty() || !std::filesystem::exists(moved)) return -1;
  std::snprintf(name, RAR_NAME_CAPACITY, "%s", moved.c_str());
  return 0;
}

// Tests every entry of the set that starts at path; the results in order.
std::vector<int> TestSet(const std::string& path, VolumeAsks& asks) {
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  EXPECT_NE(h, nullptr);
  std::vector<int> results;
  if (!h) return results;
  RARSetCallback(h, AnswerVolumes, reinterpret_cast<RAR_LPARAM>(&asks));
  auto header = std::make_unique<RARHeaderDataEx>();
  while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS && results.size() < 100)
    results.push_back(RARProcessFile(h, RAR_TEST, nullptr, nullptr));
  RARCloseArchive(h);
  return results;
}

// A RAR 5 set whose later volumes lie elsewhere: the entry's data asks for
// the missing one through the caller's callback, once, and the walk of the
// headers goes on from the answer without asking again.
TEST(ModernFixtures, MissingVolumesAreAskedForOnce) {
  TempDir first, moved;
  for (int i = 1; i <= 8; i++) {
    const std::string name = "rar5_multiarchive.part0" + std::to_string(i) + ".rar";
    std::filesystem::copy_file(FixturePath("modern/" + name), (i < 5 ? first : moved) / name);
  }
  VolumeAsks asks;
  asks.answerDir = moved.path();
  const std::vector<int> results = TestSet(first / "rar5_multiarchive.part01.rar", asks);
  EXPECT_EQ(results, (std::vector<int>{ERAR_SUCCESS, ERAR_SUCCESS}));
  EXPECT_EQ(asks.asked, (std::vector<std::string>{"rar5_multiarchive.part05.rar"}));
  EXPECT_EQ(asks.dataBytes, 144608u + 365672u);  // every unpacked byte reported

  // Nobody to answer: the entry that needs the volume fails, nothing hangs.
  VolumeAsks none;
  const std::vector<int> failed = TestSet(first / "rar5_multiarchive.part01.rar", none);
  ASSERT_FALSE(failed.empty());
  EXPECT_NE(failed.back(), ERAR_SUCCESS);
}

// The RAR 2.9 volume set under the old naming (.rar, .r00, .r01, .r02).
TEST(ModernFixtures, OldVolumeNaming) {
  TempDir dir;
  const char* names[] = {"set.rar", "set.r00", "set.r01", "set.r02"};
  for (int i = 0; i < 4; i++)
    std::filesystem::copy_file(FixturePath("modern/rar_multivolume.part000" + std::to_string(i + 1) + ".rar"),
                               dir / names[i]);
  VolumeAsks asks;
  const std::vector<int> results = TestSet(dir / "set.rar", asks);
  // The 231 MB file of PPM and LZ blocks across the four volumes first,
  // then the rest.
  EXPECT_EQ(results, std::vector<int>(7, ERAR_SUCCESS));
  EXPECT_TRUE(asks.asked.empty());
}

}  // namespace

namespace {

using testing_support::RepairRar5Checksums;

// Every byte of RAR 5 archives changed in turn, headers' checksums made
// right: sizes, dictionaries, methods and flags that no writer produces
// reach the decoder, which ends each entry with a result.
TEST(ModernFixtures, Rar5FieldsChangedBehindRepairedChecksumsEndWithAResult) {
  const std::set<int> results = {ERAR_SUCCESS,     ERAR_END_ARCHIVE,    ERAR_NO_MEMORY, ERAR_BAD_DATA,
                                 ERAR_BAD_ARCHIVE, ERAR_UNKNOWN_FORMAT, ERAR_EOPEN,     ERAR_ECREATE,
                                 ERAR_EREAD,       ERAR_UNKNOWN,        ERAR_MISSING_PASSWORD,
                                 ERAR_EREFERENCE};  // a changed field can make an entry a link to refuse
  TempDir dir;
  for (const char* name : {"rar5_compressed.rar", "rar5_solid.rar"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> original = ReadFileBytes(FixturePath(std::string("modern/") + name));
    for (size_t at = 8; at < original.size(); at++) {
      for (const uint8_t mask : {uint8_t{0x01}, uint8_t{0x40}, uint8_t{0xFF}}) {
        std::vector<uint8_t> bytes = original;
        bytes[at] ^= mask;
        RepairRar5Checksums(bytes);
        const std::string path = dir / "changed.rar";
        testing_support::WriteFileBytes(path, bytes);
        const Walked run = Walk(path, RAR_OM_EXTRACT, RAR_TEST);
        if (run.openResult != ERAR_SUCCESS) continue;
        EXPECT_TRUE(results.count(run.endResult)) << at << " end " << run.endResult;
        for (const Entry& e : run.entries) EXPECT_TRUE(results.count(e.result)) << at << " " << e.result;
      }
    }
  }
}

}  // namespace
