// The PPM model and its range decoder on the PPM blocks of RAR-written
// archives (fixtures/modern), decoded here without the LZ decoder: the
// escape codes are followed as far as they stay inside PPM blocks, and the
// bytes so far must be those an independent reader extracts.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/archive.h"
#include "unrar/crc32.h"
#include "unrar/ppmd.h"
#include "unrar/ppmd_decode.h"
#include "unrar/tests/ppmd_encoder.h"
#include "unrar/unrar.h"

namespace {

using testing_support::FixturePath;

// The packed bytes of ENTRY, followed across the volumes of the set.
std::vector<uint8_t> PackedData(const std::string& archive, const std::string& entry,
                                unrar::FileHeader& found) {
  std::vector<uint8_t> out;
  std::string name = FixturePath("modern/" + archive);
  unrar::Volume v;
  if (unrar::OpenVolume(v, name) != ERAR_SUCCESS) return out;
  bool inEntry = false;
  for (;;) {
    unrar::FileHeader h;
    const int rc = unrar::ReadNextFileHeader(v, h);
    if (rc == ERAR_END_ARCHIVE) {
      const bool newNaming = (v.mainFlags & unrar::kMainNewNaming) != 0;
      unrar::CloseVolume(v);
      name = unrar::NextVolumeName(name, newNaming);
      if (unrar::OpenVolume(v, name) != ERAR_SUCCESS) break;
      continue;
    }
    if (rc != ERAR_SUCCESS) break;
    std::string n = h.name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n != entry) continue;
    if (!inEntry) found = h;
    inEntry = true;
    const size_t at = out.size();
    const auto packed = static_cast<size_t>(h.packSize);  // fixtures are small
    out.resize(at + packed);
    if (!unrar::OsSeek(v.file, h.dataPos) ||
        unrar::OsRead(v.file, out.data() + at, packed) != static_cast<ptrdiff_t>(packed)) {
      out.clear();
      break;
    }
    if ((h.flags & unrar::kFileSplitAfter) == 0) break;
  }
  unrar::CloseVolume(v);
  return out;
}

struct Source {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
  size_t chunk = 0;  // bytes per read; 0: all there is
};

ptrdiff_t ReadSource(void* opaque, uint8_t* dst, size_t size) {
  auto* s = static_cast<Source*>(opaque);
  size_t n = std::min(size, s->data->size() - s->pos);
  if (s->chunk != 0) n = std::min(n, s->chunk);
  if (n != 0) std::memcpy(dst, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<ptrdiff_t>(n);
}

enum class End { kSize, kEndOfFile, kToLz, kFilter, kDamage, kBadBlock };

// Decodes an entry that starts with a PPM block up to SIZE bytes or until
// its data leaves PPM blocks.
End DecodePpm(const std::vector<uint8_t>& packed, uint64_t size, std::vector<uint8_t>& out,
              size_t chunk = 0) {
  Source src{&packed, 0, chunk};
  unrar::BitInput in;
  in.Reset(ReadSource, &src);
  unrar::Ppmd ppm;
  int escape = 2;
  if (ppm.StartBlock(in, escape) != unrar::DecodeResult::kOk) return End::kBadBlock;
  auto copy = [&](size_t length, size_t distance) {
    if (distance > out.size()) return false;
    for (size_t i = 0; i < length && out.size() < size; i++) out.push_back(out[out.size() - distance]);
    return true;
  };
  while (out.size() < size) {
    const int c = ppm.DecodeChar(in);
    if (c < 0) return End::kDamage;
    if (c != escape) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    const int code = ppm.DecodeChar(in);
    switch (code) {
      case 0:
        // New tables: another PPM block, or LZ.
        if ((in.Peek16() & 0x8000) == 0) return End::kToLz;
        if (ppm.StartBlock(in, escape) != unrar::DecodeResult::kOk) return End::kBadBlock;
        break;
      case 1:
        out.push_back(static_cast<uint8_t>(escape));
        break;
      case 2:
        return End::kEndOfFile;
      case 3:
        return End::kFilter;
      case 4: {
        uint32_t distance = 0;
        for (int i = 0; i < 3; i++) {
          const int b = ppm.DecodeChar(in);
          if (b < 0) return End::kDamage;
          distance = distance << 8 | static_cast<uint32_t>(b);
        }
        const int length = ppm.DecodeChar(in);
        if (length < 0 || !copy(static_cast<size_t>(length) + 32, distance + 2)) return End::kDamage;
        break;
      }
      case 5: {
        const int length = ppm.DecodeChar(in);
        if (length < 0 || !copy(static_cast<size_t>(length) + 4, 1)) return End::kDamage;
        break;
      }
      default:
        return End::kDamage;
    }
  }
  return End::kSize;
}

// The data of EXPECTED.tsv for one file of an archive: size and CRC.
struct Recorded {
  uint64_t size = 0;
  uint32_t crc = 0;
  bool found = false;
};

Recorded Expected(const std::string& archive, const std::string& path) {
  std::ifstream in(FixturePath("modern/EXPECTED.tsv"));
  std::string line;
  Recorded r;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f.size() == 5 && f[0] == archive && f[1] == "file" && f[2] == path) {
      r.size = std::stoull(f[3]);
      r.crc = static_cast<uint32_t>(std::stoul(f[4], nullptr, 16));
      r.found = true;
    }
  }
  return r;
}

uint32_t Crc(const std::vector<uint8_t>& data) {
  return ~unrar::Crc32Update(0xFFFFFFFFu, data.data(), data.size());
}

struct PpmEntry {
  const char* archive;
  const char* path;
};

// Entries whose whole data is one PPM stream.
constexpr PpmEntry kPpmEntries[] = {
    {"rar_compress_best.rar", "LibarchiveAddingTest.html"},
    {"rar_compress_best.rar", "testdir/LibarchiveAddingTest.html"},
    {"rar_compress_best.rar", "testdir/test.txt"},
    // From the third volume into the fourth.
    {"rar_multivolume.part0001.rar", "LibarchiveAddingTest.html"},
    {"rar_multivolume.part0001.rar", "testdir/test.txt"},
    {"rar_multivolume.part0001.rar", "testdir/LibarchiveAddingTest.html"},
};

TEST(PpmdFixtures, PpmEntriesDecodeToTheirRecordedCrc) {
  for (const auto& e : kPpmEntries) {
    SCOPED_TRACE(std::string(e.archive) + ": " + e.path);
    const Recorded want = Expected(e.archive, e.path);
    ASSERT_TRUE(want.found);
    unrar::FileHeader h;
    const auto packed = PackedData(e.archive, e.path, h);
    ASSERT_FALSE(packed.empty());
    ASSERT_NE(packed[0] & 0x80, 0) << "not a PPM block";
    // All bytes at once, and a few at a time (refills between and within symbols).
    for (size_t chunk : {size_t{0}, size_t{7}}) {
      std::vector<uint8_t> out;
      const End end = DecodePpm(packed, want.size, out, chunk);
      EXPECT_TRUE(end == End::kSize || end == End::kEndOfFile) << static_cast<int>(end);
      EXPECT_EQ(out.size(), want.size);
      EXPECT_EQ(Crc(out), want.crc);
    }
  }
}

// The 242 MB file starts with PPM blocks of the document repeated, then
// changes to LZ.
TEST(PpmdFixtures, ConversionTestDecodesUpToItsLzPart) {
  unrar::FileHeader h;
  const auto html = PackedData("rar_compress_best.rar", "LibarchiveAddingTest.html", h);
  std::vector<uint8_t> page;
  ASSERT_EQ(DecodePpm(html, h.unpSize, page), End::kSize);

  const auto packed = PackedData("rar_multivolume.part0001.rar", "ppmd_lzss_conversion_test.txt", h);
  ASSERT_EQ(h.unpSize, 241647978u);
  std::vector<uint8_t> out;
  EXPECT_EQ(DecodePpm(packed, h.unpSize, out), End::kToLz);
  ASSERT_GE(out.size(), 32768u);
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] != page[i % page.size()]) {
      ADD_FAILURE() << "differs at " << i;
      break;
    }
  }
}

TEST(PpmdDamage, FlipsAndCutsEndWithAStatus) {
  unrar::FileHeader h;
  const auto packed = PackedData("rar_compress_best.rar", "LibarchiveAddingTest.html", h);
  ASSERT_FALSE(packed.empty());
  std::vector<uint8_t> good;
  ASSERT_EQ(DecodePpm(packed, h.unpSize, good), End::kSize);
  const uint32_t goodCrc = Crc(good);

  // A flip before the stream's last bytes changes what is decoded, or is
  // told as damage.
  for (size_t at = 0; at + 16 < packed.size(); at += 37) {
    auto bad = packed;
    bad[at] ^= static_cast<uint8_t>(1u << (at % 8));
    std::vector<uint8_t> out;
    const End end = DecodePpm(bad, h.unpSize, out);
    if (end == End::kSize) {
      EXPECT_NE(Crc(out), goodCrc) << "flip at " << at;
    }
  }
  // A stream cut short runs out of bytes well before its end.
  for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{6}, size_t{7}, packed.size() / 4,
                      packed.size() / 2}) {
    const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(keep));
    std::vector<uint8_t> out;
    const End end = DecodePpm(cut, h.unpSize, out);
    EXPECT_TRUE(end == End::kDamage || end == End::kBadBlock) << "cut to " << keep;
    EXPECT_LT(out.size(), h.unpSize) << "cut to " << keep;
  }
}

// The block header: restart, continuation, escape character, order.
TEST(PpmdBlock, HeaderRules) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool haveModel;
    unrar::DecodeResult want;
    int wantEscape;
  };
  const std::vector<Case> cases = {
      // Restart, order 8, 1 MB.
      {{0xA7, 0x00, 0, 0, 0, 0}, false, unrar::DecodeResult::kOk, 2},
      // Restart with a new escape character.
      {{0xE7, 0x00, 0x11, 0, 0, 0, 0}, false, unrar::DecodeResult::kOk, 0x11},
      // A continuation needs a model.
      {{0x87, 0, 0, 0, 0}, false, unrar::DecodeResult::kBadData, 2},
      {{0x87, 0, 0, 0, 0}, true, unrar::DecodeResult::kOk, 2},
      {{0xC7, 0x33, 0, 0, 0, 0}, true, unrar::DecodeResult::kOk, 0x33},
      // Order 1 does not exist.
      {{0xA0, 0x00, 0, 0, 0, 0}, false, unrar::DecodeResult::kBadData, 2},
      // Bytes missing.
      {{0xA7, 0x00, 0, 0}, false, unrar::DecodeResult::kBadData, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    unrar::Ppmd ppm;
    std::vector<uint8_t> start = {0xA7, 0x00, 0, 0, 0, 0};
    Source src0{&start};
    unrar::BitInput in;
    int escape = 2;
    if (c.haveModel) {
      in.Reset(ReadSource, &src0);
      ASSERT_EQ(ppm.StartBlock(in, escape), unrar::DecodeResult::kOk);
    }
    Source src{&c.bytes};
    in.Reset(ReadSource, &src);
    EXPECT_EQ(ppm.StartBlock(in, escape), c.want);
    EXPECT_EQ(escape, c.wantEscape);
  }
}

TEST(PpmdBlock, ResetAndDamageForgetTheModel) {
  unrar::FileHeader h;
  const auto packed = PackedData("rar_compress_best.rar", "LibarchiveAddingTest.html", h);
  const std::vector<uint8_t> next = {0x87, 0, 0, 0, 0};
  for (bool damage : {false, true}) {
    unrar::Ppmd ppm;
    Source src{&packed};
    unrar::BitInput in;
    in.Reset(ReadSource, &src);
    int escape = 2;
    ASSERT_EQ(ppm.StartBlock(in, escape), unrar::DecodeResult::kOk);
    ASSERT_GE(ppm.DecodeChar(in), 0);
    if (damage) {
      // The data ends: the next symbol is damage.
      const std::vector<uint8_t> none;
      Source empty{&none};
      in.Reset(ReadSource, &empty);
      in.Skip(8);
      EXPECT_EQ(ppm.DecodeChar(in), -1);
    } else {
      ppm.Reset();
    }
    Source src2{&next};
    in.Reset(ReadSource, &src2);
    EXPECT_EQ(ppm.StartBlock(in, escape), unrar::DecodeResult::kBadData);
  }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// A block naming more memory than the process may have: "no memory", no
// exception, and a smaller model still starts afterwards. In a child
// process whose address space is capped.
TEST(PpmdBlock, MemoryThatCannotBeHadIsNoMemory) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
    const rlimit limit{cap, cap};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    unrar::Ppmd ppm;
    unrar::BitInput in;
    int escape = 2;
    const std::vector<uint8_t> big = {0xA7, 0xFF, 0, 0, 0, 0};  // 256 MB
    Source src{&big};
    in.Reset(ReadSource, &src);
    if (ppm.StartBlock(in, escape) != unrar::DecodeResult::kNoMemory) _exit(1);
    const std::vector<uint8_t> small = {0xA7, 0x00, 0, 0, 0, 0};  // 1 MB
    Source src2{&small};
    in.Reset(ReadSource, &src2);
    _exit(ppm.StartBlock(in, escape) == unrar::DecodeResult::kOk ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// Counts of the tests' own choosing instead of a range decoder: the model
// walks through states no small fixture reaches (full memory, restarts,
// the units taken from the text) as an arbitrary stream would drive it.
class RandomCounts {
 public:
  explicit RandomCounts(uint32_t seed) : state_(seed) {}
  // Mostly the likeliest symbols, now and then anything, never the order-0
  // escape (the last count).
  uint32_t Count(uint32_t scale) {
    const uint32_t r = Next();
    if (scale < 2 || (r & 3) == 0) return 0;
    return (r >> 2) % (scale - 1);
  }
  uint32_t ShiftCount(unsigned shift) {
    const uint32_t r = Next();
    return (r & 3) == 0 ? 0 : (r >> 2) & ((1u << shift) - 1);
  }
  void Decode(uint32_t, uint32_t) {}
  void Normalize(unrar::BitInput&) {}

 private:
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  uint32_t state_;
};

TEST(PpmdModel, RandomWalkFillsAndRestartsTheMemory) {
  unrar::BitInput unused;
  for (int order : {16, 64}) {
    SCOPED_TRACE(order);
    unrar::ppmd::Model model;
    ASSERT_TRUE(model.Start(order, 1u << 20));
    RandomCounts counts(static_cast<uint32_t>(order));
    for (int i = 0; i < 3000000; i++) ASSERT_GE(model.DecodeChar(counts, unused), 0) << i;
    EXPECT_GT(model.MemoryRestarts(), 10u);
  }
}

// Streams of the tests' own encoder, long enough to fill the memory many
// times over: the decoder restarts where the encoder did and comes out the
// same, whether the bytes arrive at once or a few at a time.
TEST(PpmdModel, LongStreamsRoundTripThroughFullMemory) {
  struct Case {
    int order;
    unsigned megabytes;
    size_t size;
  };
  for (const Case& c : {Case{2, 1, 1u << 20}, Case{6, 1, 2u << 20}, Case{16, 1, 2u << 20}, Case{8, 8, 1u << 20}}) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << ", " << c.megabytes << " MB");
    auto text = testing_support::TextBytes(c.size, static_cast<uint32_t>(c.order));
    // Now and then a stretch of noise, so that new contexts keep coming.
    const auto noise = testing_support::RandomBytes(c.size / 8, 7);
    for (size_t i = 0; i < noise.size(); i++) text[(i / 512) * 4096 + i % 512] = noise[i];
    unsigned restarts = 0;
    const auto packed = unrar::ppmd::EncodePpmBlock(text, c.order, c.megabytes, &restarts);
    ASSERT_FALSE(packed.empty());
    if (c.megabytes == 1) {
      EXPECT_GT(restarts, 0u);
    }
    for (size_t chunk : {size_t{0}, size_t{3}}) {
      Source src{&packed, 0, chunk};
      unrar::BitInput in;
      in.Reset(ReadSource, &src);
      unrar::Ppmd ppm;
      int escape = 2;
      ASSERT_EQ(ppm.StartBlock(in, escape), unrar::DecodeResult::kOk);
      size_t i = 0;
      for (; i < text.size(); i++)
        if (ppm.DecodeChar(in) != text[i]) break;
      EXPECT_EQ(i, text.size()) << "chunk " << chunk;
      EXPECT_FALSE(in.Overrun());
    }
  }
}

struct PpmFile {
  std::string name;
  std::vector<uint8_t> text;
  std::vector<uint8_t> packed;
};

// A RAR 2.9 archive of entries whose data is PPM, solid or not.
std::vector<uint8_t> BuildPpmArchive(const std::vector<PpmFile>& files, bool solid) {
  std::vector<uint8_t> a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  auto le = [](std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto block = [&](std::vector<uint8_t> h) {
    const uint16_t crc = unrar::HeaderCrc16(h.data() + 2, h.size() - 2);
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    a.insert(a.end(), h.begin(), h.end());
  };
  std::vector<uint8_t> main = {0, 0, 0x73, static_cast<uint8_t>(solid ? 0x08 : 0), 0, 13, 0, 0, 0, 0, 0, 0, 0};
  block(main);
  for (const PpmFile& f : files) {
    std::vector<uint8_t> file = {0, 0, 0x74};
    le(file, 0x8000 | (solid && &f != &files[0] ? 0x0010 : 0), 2);
    le(file, static_cast<uint32_t>(32 + f.name.size()), 2);
    le(file, static_cast<uint32_t>(f.packed.size()), 4);
    le(file, static_cast<uint32_t>(f.text.size()), 4);
    file.push_back(3);  // Unix
    le(file, Crc(f.text), 4);
    le(file, 0x5A216000, 4);
    file.push_back(29);
    file.push_back(0x35);
    le(file, static_cast<uint32_t>(f.name.size()), 2);
    le(file, 0x81A4, 4);
    file.insert(file.end(), f.name.begin(), f.name.end());
    block(file);
    a.insert(a.end(), f.packed.begin(), f.packed.end());
  }
  std::vector<uint8_t> end = {0, 0, 0x7B, 0x00, 0x40, 7, 0};
  block(end);
  return a;
}

// The archive opened for extraction through this library; null when it
// cannot be.
void* OpenToExtract(const std::string& archive) {
  RAROpenArchiveData open{};
  std::string name = archive;
  open.ArcName = name.data();
  open.OpenMode = RAR_OM_EXTRACT;
  return RAROpenArchive(&open);
}

// Streams that fill the model's memory again and again, in archives for the
// independent readers (the vendor's library among them): they decode them
// to the same bytes, so the memory is laid out and restarted as theirs is.
TEST(PpmdOracle, IndependentReadersDecodeStreamsThroughFullMemory) {
  struct Case {
    int order;
    unsigned megabytes;
    size_t size;
  };
  for (const Case& c : {Case{6, 1, 3u << 20}, Case{16, 1, 1u << 20}}) {
    SCOPED_TRACE(testing::Message() << "order " << c.order);
    auto text = testing_support::TextBytes(c.size, static_cast<uint32_t>(c.order));
    const auto noise = testing_support::RandomBytes(c.size / 8, 7);
    for (size_t i = 0; i < noise.size(); i++) text[(i / 512) * 4096 + i % 512] = noise[i];
    unsigned restarts = 0;
    const auto packed = unrar::ppmd::EncodePpmBlock(text, c.order, c.megabytes, &restarts, true);
    ASSERT_FALSE(packed.empty());
    EXPECT_GT(restarts, 0u);
    testing_support::TempDir dir;
    testing_support::WriteFileBytes(dir / "expected/text.bin", text);
    const std::string archive = dir / "ppm.rar";
    testing_support::WriteFileBytes(archive, BuildPpmArchive({{"text.bin", text, packed}}, false));
    const auto result = testing_support::OracleVerify(archive, dir / "expected");
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // And through this library's own reader.
    void* handle = OpenToExtract(archive);
    ASSERT_NE(handle, nullptr);
    RARHeaderDataEx header{};
    ASSERT_EQ(RARReadHeaderEx(handle, &header), ERAR_SUCCESS);
    EXPECT_EQ(RARProcessFile(handle, RAR_TEST, nullptr, nullptr), ERAR_SUCCESS);
    RARCloseArchive(handle);
  }
}

// A solid chain of PPM files: each after the first starts a block of its
// own that goes on with the model. The independent readers decode it so,
// and so does this library.
TEST(PpmdOracle, SolidChainOfPpmFiles) {
  std::vector<PpmFile> files;
  for (uint32_t i = 0; i < 3; i++)
    files.push_back({"file" + std::to_string(i) + ".txt", testing_support::TextBytes(5000 + 3000 * i, i), {}});
  files[1].text[100] = 2;  // the escape byte itself
  std::vector<std::vector<uint8_t>> texts;
  for (const auto& f : files) texts.push_back(f.text);
  const auto packed = unrar::ppmd::EncodeSolidPpmFiles(texts, 6, 1);
  ASSERT_EQ(packed.size(), files.size());
  testing_support::TempDir dir;
  for (size_t i = 0; i < files.size(); i++) {
    files[i].packed = packed[i];
    testing_support::WriteFileBytes(dir / ("expected/" + files[i].name), files[i].text);
  }
  const std::string archive = dir / "solid.rar";
  testing_support::WriteFileBytes(archive, BuildPpmArchive(files, true));
  const auto result = testing_support::OracleVerify(archive, dir / "expected");
  EXPECT_EQ(result.exitCode, 0) << result.output;

  void* handle = OpenToExtract(archive);
  ASSERT_NE(handle, nullptr);
  RARHeaderDataEx header{};
  for (const auto& f : files) {
    ASSERT_EQ(RARReadHeaderEx(handle, &header), ERAR_SUCCESS);
    EXPECT_EQ(RARProcessFile(handle, RAR_TEST, nullptr, nullptr), ERAR_SUCCESS) << f.name;
  }
  EXPECT_EQ(RARReadHeaderEx(handle, &header), ERAR_END_ARCHIVE);
  RARCloseArchive(handle);
}

}  // namespace
