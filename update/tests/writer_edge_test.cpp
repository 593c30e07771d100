// The writers' edge cases: empty and missing input, skip and cancel answers,
// stored fall-back, directory headers, solid chains, limits and failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/entry_workers.h"
#include "testing/plugin_context.h"
#include "update/tests/writer_harness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileExists;
using testing_support::OracleVerify;
using testing_support::RandomBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
using writer_test::Entry;
using writer_test::ReadEntries;
using writer_test::WriteArchive;
using writer_test::WriteOptions;

WriteOptions In(const TempDir& dir) {
  WriteOptions o;
  o.inputPath = dir / "in";
  return o;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(WriterEdgeTest, EmptyListCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(WriteArchive(dir / "a.rar", {}, In(dir)), 9967);
  EXPECT_FALSE(FileExists(dir / "a.rar"));
}

int32_t RARFMT_CALL SkipAnswer(HostValue host, const char*) { return static_cast<int32_t>(host); }

TEST(WriterEdgeTest, MissingFileFollowsTheSkipContract) {
  struct Case {
    bool registered;
    int answer;
    int status;
  };
  for (const Case c : {Case{true, 1, 0}, Case{true, 2, 2926}, Case{true, 0, 5}, Case{true, 7, 5},
                       Case{false, 0, 5}}) {
    for (int solid : {0, 1}) {
      TempDir dir;
      WriteFileBytes(dir / "in/here.txt", TextBytes(5000, 1));
      WriteOptions o = In(dir);
      o.solid = solid;
      if (c.registered) {
        o.skipFile = SkipAnswer;
        o.host = c.answer;
      }
      EXPECT_EQ(WriteArchive(dir / "a.rar", {"gone.txt", "here.txt", "gone2.txt"}, o), c.status)
          << c.answer << " solid " << solid;
      EXPECT_EQ(FileExists(dir / "a.rar"), c.status == 0);
      if (c.status == 0) {
        EXPECT_EQ(Names(ReadEntries(dir / "a.rar")), std::vector<std::string>{"here.txt"});
        fs::remove(dir / "in/gone.txt");
        EXPECT_EQ(OracleVerify(dir / "a.rar", dir / "in").exitCode, 0);
      }
    }
  }
}

TEST(WriterEdgeTest, OnlyAMissingFileSkippedLeavesAnEmptyArchive) {
  TempDir dir;
  WriteOptions o = In(dir);
  o.skipFile = SkipAnswer;
  o.host = 1;
  EXPECT_EQ(WriteArchive(dir / "a.rar", {"gone.txt"}, o), 0);
  EXPECT_EQ(fs::file_size(dir / "a.rar"), 20u);
}

TEST(WriterEdgeTest, TypeZeroStoresEveryFile) {
  for (int solid : {0, 1}) {
    TempDir dir;
    WriteFileBytes(dir / "in/a.txt", TextBytes(50000, 1));
    WriteFileBytes(dir / "in/b.txt", TextBytes(70000, 2));
    WriteFileBytes(dir / "in/c.txt", TextBytes(10, 3));
    WriteOptions o = In(dir);
    o.type = 0;
    o.solid = solid;
    ASSERT_EQ(WriteArchive(dir / "a.rar", {"a.txt", "b.txt", "c.txt"}, o), 0);
    auto entries = ReadEntries(dir / "a.rar");
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) {
      EXPECT_EQ(e.method, 0x30) << e.name;
      EXPECT_EQ(e.packSize, e.unpSize);
      EXPECT_EQ(e.flags & 0x0010, 0);
    }
    EXPECT_EQ(OracleVerify(dir / "a.rar", dir / "in").exitCode, 0);
  }
}

// Writes a random file and a text file; checks that the first was stored and
// the archive holds nothing past any entry. Returns the archive's name.
std::string WriteIncompressible(const TempDir& dir, const std::string& password) {
  WriteFileBytes(dir / "in/noise.bin", RandomBytes(300001, 9));
  WriteFileBytes(dir / "in/after.txt", TextBytes(40000, 9));
  WriteOptions o = In(dir);
  o.password = password;
  EXPECT_EQ(WriteArchive(dir / "a.rar", {"noise.bin", "after.txt"}, o), 0);
  auto entries = ReadEntries(dir / "a.rar");  // exact layout: no bytes past any entry
  EXPECT_EQ(entries.size(), 2u);
  if (entries.size() == 2) {
    EXPECT_EQ(entries[0].method, 0x30);
    EXPECT_EQ(entries[0].packSize, password.empty() ? 300001u : 300016u);
    EXPECT_EQ(entries[1].method, 0x32);  // compressed at type 1
  }
  return dir / "a.rar";
}

TEST(WriterEdgeTest, IncompressibleFileIsStoredAndTheArchiveCutAfterIt) {
  TempDir plain;
  EXPECT_EQ(OracleVerify(WriteIncompressible(plain, ""), plain / "in").exitCode, 0);
}

TEST(WriterEdgeTest, EncipheredStoredFileReadsBack) {
  TempDir dir;
  EXPECT_EQ(OracleVerify(WriteIncompressible(dir, "pw"), dir / "in", "pw").exitCode, 0);
}

// Bytes the host is told of per entry, in the order of the entries.
struct ReportedBytes {
  std::vector<int64_t> perEntry;
};

int32_t RARFMT_CALL CountEntryName(HostValue host, const char*, const char*) {
  reinterpret_cast<ReportedBytes*>(host)->perEntry.push_back(0);
  return 1;
}

int32_t RARFMT_CALL CountEntryBytes(HostValue host, int32_t, int32_t count) {
  auto* r = reinterpret_cast<ReportedBytes*>(host);
  if (!r->perEntry.empty()) r->perEntry.back() += count;
  return 1;
}

// Data that has not compressed after its first megabyte is stored without
// coding the rest: the parse stops there and the stored copy reports its
// own progress, so the host hears of more bytes than the file holds. Data
// that compresses that far is coded whole, however it ends; at every type,
// in both formats, solid or not, on one thread or several.
TEST(WriterEdgeTest, DataThatDoesNotCompressOverItsFirstMegabyteIsStoredEarly) {
  TempDir dir;
  std::vector<uint8_t> noiseThenText = RandomBytes(1300000, 21);
  const std::vector<uint8_t> text = TextBytes(2000000, 22);
  noiseThenText.insert(noiseThenText.end(), text.begin(), text.end());
  std::vector<uint8_t> textThenNoise = TextBytes(600000, 23);
  const std::vector<uint8_t> noise = RandomBytes(2500000, 24);
  textThenNoise.insert(textThenNoise.end(), noise.begin(), noise.end());
  struct Shape {
    const char* name;
    std::vector<uint8_t> data;
    bool storedEarly;
  };
  const std::vector<Shape> shapes = {{"noise.bin", RandomBytes(3000000, 20), true},
                                     {"noise-then-text.bin", noiseThenText, true},
                                     {"text-then-noise.bin", textThenNoise, false},
                                     {"small-noise.bin", RandomBytes(900000, 25), false}};
  std::vector<std::string> masks;
  for (const Shape& shape : shapes) {
    WriteFileBytes(dir / "in/" + shape.name, shape.data);
    masks.push_back(shape.name);
  }
  struct Setting {
    int format, type, solid;
  };
  for (const Setting& s : {Setting{5, 1, 0}, Setting{5, 3, 0}, Setting{5, 4, 0}, Setting{5, 1, 1}, Setting{4, 1, 0}}) {
    std::vector<uint8_t> firstArchive;
    for (int workers : {1, 4}) {
      PluginContext().workerLimit = workers;
      WriteOptions o = In(dir);
      o.format = s.format;
      o.dictionaryKb = s.format == 5 ? 1024 : 64;
      o.type = s.type;
      o.solid = s.solid;
      ReportedBytes reported;
      o.fileName = CountEntryName;
      o.progress = CountEntryBytes;
      o.host = reinterpret_cast<HostValue>(&reported);
      const std::string archive = dir / "a.rar";
      std::filesystem::remove(archive);
      ASSERT_EQ(WriteArchive(archive, masks, o), 0) << s.format << " " << s.type << " " << s.solid;
      PluginContext().workerLimit = 0;
      const auto entries = ReadEntries(archive);
      ASSERT_EQ(entries.size(), shapes.size());
      ASSERT_EQ(reported.perEntry.size(), shapes.size());
      // A solid archive orders its entries by extension group: by name.
      for (size_t k = 0; k < entries.size(); k++) {
        size_t i = 0;
        while (i < shapes.size() && entries[k].name != shapes[i].name) i++;
        ASSERT_LT(i, shapes.size()) << entries[k].name;
        const auto size = static_cast<int64_t>(shapes[i].data.size());
        const std::string what = std::string(shapes[i].name) + " f" + std::to_string(s.format) + " t" +
                                 std::to_string(s.type) + " s" + std::to_string(s.solid);
        if (shapes[i].storedEarly) {
          EXPECT_EQ(entries[k].method, 0x30) << what;
          EXPECT_GT(reported.perEntry[k], size) << what;
          EXPECT_LT(reported.perEntry[k], size + 1300000) << what;
        } else {
          EXPECT_EQ(reported.perEntry[k], size) << what;
        }
        if (i == 2) {
          EXPECT_NE(entries[k].method, 0x30) << what;
        }
      }
      const auto bytes = ReadFileBytes(archive);
      if (firstArchive.empty()) {
        firstArchive = bytes;
        EXPECT_EQ(OracleVerify(archive, dir / "in").exitCode, 0) << s.format << " " << s.type << " " << s.solid;
      } else {
        EXPECT_EQ(bytes, firstArchive) << "the same archive on four threads";
      }
    }
  }
}

// No salt, no clock, no random key: the same files and password give the same
// archive on every run, solid or not; another password gives other data.
TEST(WriterEdgeTest, EncipheredArchivesAreTheSameOnEveryRun) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(50000, 4));
  WriteFileBytes(dir / "in/b.bin", RandomBytes(4000, 5));
  for (int solid : {0, 1}) {
    SCOPED_TRACE(solid);
    WriteOptions o = In(dir);
    o.solid = solid;
    o.type = 3;
    o.password = "pw";
    for (const char* name : {"one.rar", "two.rar"}) {
      std::remove((dir / name).c_str());
      ASSERT_EQ(WriteArchive(dir / name, {"a.txt", "b.bin"}, o), 0);
    }
    o.password = "Pw";
    std::remove((dir / "other.rar").c_str());
    ASSERT_EQ(WriteArchive(dir / "other.rar", {"a.txt", "b.bin"}, o), 0);
    const auto one = ReadFileBytes(dir / "one.rar");
    EXPECT_TRUE(one == ReadFileBytes(dir / "two.rar"));
    EXPECT_EQ(one.size(), ReadFileBytes(dir / "other.rar").size());
    EXPECT_FALSE(one == ReadFileBytes(dir / "other.rar"));
  }
}

TEST(WriterEdgeTest, DirectoryHeaders) {
  TempDir dir;
  fs::create_directories(dir / "in/sub");
  WriteFileBytes(dir / "in/a.txt", TextBytes(30000, 1));
  WriteOptions o = In(dir);
  o.password = "pw";
  ASSERT_EQ(WriteArchive(dir / "plain.rar", {"sub", "a.txt"}, o), 0);
  auto plain = ReadEntries(dir / "plain.rar");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].name, "sub");
  EXPECT_EQ(plain[0].flags, 0x80E0);  // never the encryption bit
  EXPECT_EQ(plain[0].method, 0x33);
  EXPECT_EQ(plain[0].attributes & 0xF000, 0x4000u);  // a Unix entry: the mode's directory type
  EXPECT_EQ(plain[0].packSize, 0u);

  // In a solid chain a directory after a compressed file carries the solid
  // bit and ends the chain: the file after it starts anew (a directory
  // inside a solid stream loses some readers). The directory's name sorts it
  // between the two files.
  fs::create_directories(dir / "in/b.txt");
  WriteFileBytes(dir / "in/c.txt", TextBytes(30000, 3));
  o.password.clear();
  o.solid = 1;
  ASSERT_EQ(WriteArchive(dir / "solid.rar", {"c.txt", "sub", "b.txt", "a.txt"}, o), 0);
  auto solid = ReadEntries(dir / "solid.rar");
  ASSERT_EQ(Names(solid), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "sub"}));
  EXPECT_EQ(solid[0].flags & 0x0010, 0);
  EXPECT_EQ(solid[1].flags, 0x80F0);
  EXPECT_EQ(solid[2].flags & 0x0010, 0);
  EXPECT_EQ(solid[2].method, 0x32);
  EXPECT_EQ(solid[3].flags, 0x80F0);
  auto verdict = OracleVerify(dir / "solid.rar", dir / "in");
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

TEST(WriterEdgeTest, SolidChainFlags) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.c", TextBytes(30000, 1));
  WriteFileBytes(dir / "in/b.c", TextBytes(30000, 2));
  WriteFileBytes(dir / "in/c.c", {});
  WriteFileBytes(dir / "in/d.c", TextBytes(30000, 4));
  WriteFileBytes(dir / "in/e.c", RandomBytes(30000, 5));
  WriteFileBytes(dir / "in/f.c", TextBytes(30000, 6));
  WriteOptions o = In(dir);
  o.solid = 1;
  o.skipFile = SkipAnswer;
  o.host = 1;
  ASSERT_EQ(WriteArchive(dir / "a.rar", {"f.c", "e.c", "d.c", "c.c", "bb.c", "b.c", "a.c"}, o), 0);
  auto entries = ReadEntries(dir / "a.rar");
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"a.c", "b.c", "c.c", "d.c", "e.c", "f.c"}));
  // a starts the chain; b continues; the missing bb is left out and leaves
  // the chain going; the empty c carries the bit and ends the chain; d starts
  // anew; e is stored, which never carries the bit, and f starts anew.
  const uint16_t solidBits[] = {0, 0x10, 0x10, 0, 0, 0};
  for (size_t i = 0; i < entries.size(); i++) EXPECT_EQ(entries[i].flags & 0x10, solidBits[i]) << entries[i].name;
  EXPECT_EQ(entries[2].method, 0x33);
  EXPECT_EQ(entries[2].packSize, 0u);
  EXPECT_EQ(entries[4].method, 0x30);
  EXPECT_EQ(OracleVerify(dir / "a.rar", dir / "in").exitCode, 0);
}

TEST(WriterEdgeTest, SolidListOfTwoKeepsTheHostsOrder) {
  TempDir dir;
  WriteFileBytes(dir / "in/z.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/a.exe", TextBytes(3000, 2));
  WriteOptions o = In(dir);
  o.solid = 1;
  ASSERT_EQ(WriteArchive(dir / "a.rar", {"z.txt", "a.exe"}, o), 0);
  EXPECT_EQ(Names(ReadEntries(dir / "a.rar")), (std::vector<std::string>{"z.txt", "a.exe"}));
}

struct Announced {
  std::vector<std::string> from;
  std::vector<std::string> to;
};

int32_t RARFMT_CALL RecordName(HostValue host, const char* from, const char* to) {
  auto* seen = reinterpret_cast<Announced*>(host);
  seen->from.push_back(from);
  seen->to.push_back(to);
  return 0;
}

TEST(WriterEdgeTest, FileNameCallbackAndStorePaths) {
  TempDir dir;
  WriteFileBytes(dir / "in/A/B.TXT", TextBytes(3000, 1));
  Announced seen;
  WriteOptions o = In(dir);
  o.fileName = RecordName;
  o.host = reinterpret_cast<HostValue>(&seen);
  ASSERT_EQ(WriteArchive(dir / "a.rar", {"A\\B.TXT"}, o), 0);
  ASSERT_EQ(seen.to.size(), 1u);
  EXPECT_EQ(seen.to[0], "\\A\\B.TXT");
  EXPECT_NE(seen.from[0].find("in\\A\\B.TXT"), std::string::npos) << seen.from[0];
  EXPECT_EQ(Names(ReadEntries(dir / "a.rar")), std::vector<std::string>{"A\\B.TXT"});

  // Without stored paths the host names files by their full path and only
  // the name reaches the archive.
  o.storePaths = 0;
  o.inputPath.clear();
  ASSERT_EQ(WriteArchive(dir / "b.rar", {dir / "in/A/B.TXT"}, o), 0);
  EXPECT_EQ(Names(ReadEntries(dir / "b.rar")), std::vector<std::string>{"B.TXT"});
}

struct CancelAt {
  int calls;
  int cancelAt;
};

int32_t RARFMT_CALL CountProgress(HostValue host, int32_t percent, int32_t) {
  auto* c = reinterpret_cast<CancelAt*>(host);
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
  return ++c->calls == c->cancelAt ? 0 : 1;
}

TEST(WriterEdgeTest, CancelFromProgressLeavesNoArchive) {
  for (int type : {0, 1, 4}) {
    for (int solid : {0, 1}) {
      TempDir dir;
      std::vector<std::string> masks;
      for (int i = 0; i < 3; i++) {
        std::string name = "f" + std::to_string(i) + ".txt";
        WriteFileBytes(dir / ("in/" + name), TextBytes(400000, static_cast<uint32_t>(i)));
        masks.push_back(name);
      }
      CancelAt counter{0, 0};
      WriteOptions o = In(dir);
      o.type = type;
      o.solid = solid;
      o.progress = CountProgress;
      o.host = reinterpret_cast<HostValue>(&counter);
      ASSERT_EQ(WriteArchive(dir / "count.rar", masks, o), 0);
      ASSERT_GT(counter.calls, 3);
      // Cancel late, inside the third file.
      counter = CancelAt{0, counter.calls - 1};
      EXPECT_EQ(WriteArchive(dir / "a.rar", masks, o), 2926) << type << solid;
      EXPECT_FALSE(FileExists(dir / "a.rar"));
    }
  }
}

// Changes the file being read at its first progress report (the small file
// before it reports only 100): its header would otherwise record a size and
// CRC that its data does not have.
struct Resize {
  std::string path;
  int64_t newSize;
  bool done;
};

int32_t RARFMT_CALL ResizeOnce(HostValue host, int32_t percent, int32_t) {
  auto* r = reinterpret_cast<Resize*>(host);
  if (r->done || percent == 100) return 1;
  fs::resize_file(r->path, static_cast<uintmax_t>(r->newSize));
  r->done = true;
  return 1;
}

TEST(WriterEdgeTest, FileThatChangesSizeWhileReadIsRefused) {
  struct Case {
    int type;
    int64_t newSize;
  };
  constexpr int64_t kSize = 3000000;
  // Type 0 stores: it reads exactly the size it found, so growth is not
  // taken and the entry stays whole; only shrinking is refused.
  for (const Case c : {Case{1, kSize + 500000}, Case{1, kSize / 2}, Case{0, kSize / 2}, Case{4, kSize + 500000},
                       Case{4, kSize / 2}}) {
    for (int solid : {0, 1}) {
      TempDir dir;
      WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
      WriteFileBytes(dir / "in/noise.bin", RandomBytes(static_cast<size_t>(kSize), 2));
      Resize resize{dir / "in/noise.bin", c.newSize, false};
      WriteOptions o = In(dir);
      o.dictionaryKb = c.type == 4 ? 1024 : 64;  // type 4 at 1024 KB: the optimal parser
      o.type = c.type;
      o.solid = solid;
      o.progress = ResizeOnce;
      o.host = reinterpret_cast<HostValue>(&resize);
      EXPECT_EQ(WriteArchive(dir / "a.rar", {"a.txt", "noise.bin"}, o), 5)
          << "type " << c.type << " to " << c.newSize << " solid " << solid;
      EXPECT_TRUE(resize.done);
      EXPECT_FALSE(FileExists(dir / "a.rar"));
    }
  }
}

TEST(WriterEdgeTest, FileOfTwoGigabytesIsRefused) {
  TempDir dir;
  WriteFileBytes(dir / "in/small.txt", TextBytes(3000, 1));
  WriteFileBytes(dir / "in/huge.bin", {});
  fs::resize_file(dir / "in/huge.bin", uint64_t{1} << 31);  // sparse
  for (int solid : {0, 1}) {
    EXPECT_EQ(WriteArchive(dir / "a.rar", {"small.txt", "huge.bin"}, [&] {
                WriteOptions o = In(dir);
                o.solid = solid;
                return o;
              }()),
              5);
    EXPECT_FALSE(FileExists(dir / "a.rar"));
  }
}

// A write that runs out of room: the archive may grow to `limit` bytes.
int WriteWithFileSizeLimit(const std::string& archive, const std::vector<std::string>& masks,
                           const WriteOptions& o, rlim_t limit) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    _exit(WriteArchive(archive, masks, o) & 0xFF);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

TEST(WriterEdgeTest, WriteFailureLeavesNoArchive) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    rlim_t limit;
  };
  const Case cases[] = {{"compressed", TextBytes(2000000, 1), 30000},
                        {"stored", RandomBytes(200000, 1), 30000},
                        {"header", TextBytes(100, 1), 40}};
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "in/f.dat", c.data);
    EXPECT_EQ(WriteWithFileSizeLimit(dir / "a.rar", {"f.dat"}, In(dir), c.limit), 101 & 0xFF) << c.what;
    EXPECT_FALSE(FileExists(dir / "a.rar")) << c.what;
  }
}

TEST(WriterEdgeTest, UnsupportedSettings) {
  TempDir dir;
  WriteFileBytes(dir / "in/a.txt", TextBytes(3000, 1));
  WriteOptions o = In(dir);
  o.dictionaryKb = 32;
  EXPECT_EQ(WriteArchive(dir / "a.rar", {"a.txt"}, o), 8);
  EXPECT_FALSE(FileExists(dir / "a.rar"));
  // RAR 1.5 data has its own window whatever the dictionary setting.
  o.format = 4;
  EXPECT_EQ(WriteArchive(dir / "a.rar", {"a.txt"}, o), 0);
  EXPECT_EQ(OracleVerify(dir / "a.rar", dir / "in").exitCode, 0);
}

}  // namespace
