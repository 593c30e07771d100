// Listing, extraction and test through the plug-in's exports, with the
// reading library loaded from beside the plug-in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "interface/context.h"
#include "interface/status.h"
#include "rarfmt.h"
#include "testing/hand_archive.h"
#include "testing/plugin_context.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::TempDir;

namespace {

// gtest accepts only letters, digits and underscores in a parameter's name, and names must differ
// within one instantiation. The label therefore stops at the first dot, replaces other characters
// with underscores and ends in the case's index: rar3-vols.part1.rar at index 6 becomes
// rar3_vols_6.
template <typename Case>
std::string ArchiveLabel(const ::testing::TestParamInfo<Case>& info) {
  std::string label;
  for (const char* p = info.param.archive; *p != '\0' && *p != '.'; p++) label += isalnum(*p) ? *p : '_';
  return label + "_" + std::to_string(info.index);
}

struct FileFact {
  std::string name;  // as the host sees it, with backslashes
  uint64_t size;
  uint32_t crc;
};

// The CRC starts from all ones and is inverted here at the end, so CrcUpdate itself works on the
// uninverted value. The result compares directly with FileFact::crc.
uint32_t CrcOfFile(const std::string& path) {
  std::vector<uint8_t> data = testing_support::ReadFileBytes(path);
  return ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
}

// Turns a host name into a path the test can open: vols\bigfile.txt becomes vols/bigfile.txt. The
// argument is taken by value, so the caller's string keeps its backslashes.
std::string SystemName(std::string hostName) {
  for (char& c : hostName) c = c == '\\' ? '/' : c;
  return hostName;
}

// Opens the archive for the test's lifetime, as a host does.
class OpenArchive {
 public:
  // A refusal is not reported here; a test that cares reads GetArchiveStatus afterwards.
  // DoneArcFile runs when the object leaves scope and again in TearDown, so it has to bear being
  // called twice.
  explicit OpenArchive(const std::string& name) { InitArcFile(name.c_str()); }
  ~OpenArchive() { DoneArcFile(); }
};

// Owns a mask list in the form the exports take, from InitFileMaskList to DoneFileMaskList. It
// must stay in scope for as long as the call that receives &list is running.
class MaskList {
 public:
  explicit MaskList(std::initializer_list<const char*> masks) {
    InitFileMaskList(&list);
    for (const char* m : masks) AppendFileMask(m, &list);
  }
  ~MaskList() { DoneFileMaskList(&list); }
  FileMaskList list{};
};

// In the tests below, mode 0 drops the stored directories, mode 1 removes relativePath from the
// front of the stored path, and mode 2 keeps the whole path. relativePath must not be null and
// must fit its field together with the closing zero.
void SetPathsMode(int32_t mode, const char* relativePath = "") {
  DecompExtraFeatures features{};
  features.pathsMode = mode;
  strcpy(features.relativePath, relativePath);
  SetDecompExtraFeatures(&features);
}

// Lists whatever archive is open at the moment; the archive argument only labels a failed count
// check. The entries are copied out because the list is given up before returning, so walk the
// returned vector and do not follow the copies' next pointers, which still refer to the list's own
// nodes.
std::vector<ArcFileEntry> List(const std::string& archive, ArchiveInfo* info = nullptr) {
  ArcFileList list;
  InitArcFileList(&list);
  MaskList all({"*.*"});
  BuildArcFileList(&list, &all.list);
  std::vector<ArcFileEntry> out;
  for (ArcFileEntry* e = list.head; e != nullptr; e = e->next) out.push_back(*e);
  EXPECT_EQ(list.count, static_cast<int32_t>(out.size())) << archive;
  DoneArcFileList(&list);
  // Asked for after DoneArcFileList, so the information block must not depend on the caller's list
  // still existing.
  if (info != nullptr) GetExtraInfoArc(info);
  return out;
}

// ---- Recording host callbacks; the host value is the recorder.

struct Recorder {
  // What the callbacks saw, in call order: the two names from OnFileName, then each signal as a
  // 64-bit size with its code.
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::pair<uint64_t, int32_t>> signals;
  std::vector<int32_t> percents;
  int32_t progressCalls = 0;
  // Compared with the count of calls made so far: 0 cancels at the first progress call, and -1
  // matches none because the count starts at 0 and goes up.
  int32_t cancelProgressAt = -1;
  // Null leaves the plug-in's buffer untouched, but OnPassword still returns passwordAnswer.
  const char* password = nullptr;
  // In the tests below, 1 lets the password be tried, 0 cancels the operation, and 3 ends in a CRC
  // error even with the right password.
  int32_t passwordAnswer = 1;
  int32_t passwordCalls = 0;
  std::string passwordArchive;
  // 0 replaces the existing file, 1 keeps it and goes on with the next entry, and 2 cancels the
  // whole operation.
  int32_t overwriteAnswer = 0;
  std::vector<FileDescription> existing;
  std::vector<FileDescription> replacing;
  std::string nextDiskDirectory;
  // 0 tells the plug-in to look in nextDiskDirectory, and 1 cancels.
  int32_t nextDiskAnswer = 0;
  std::vector<int32_t> volumeNumbers;
};

// The host value is an integer that the plug-in hands back to each callback; here it carries the
// recorder's address. The recorder must be alive whenever a callback can run.
Recorder& Of(HostValue host) { return *reinterpret_cast<Recorder*>(host); }

int32_t RARFMT_CALL OnFileName(HostValue host, const char* from, const char* to) {
  Of(host).names.emplace_back(from, to);
  return 0;
}
// The size arrives in two halves. The high half is widened before the shift, since shifting a
// 32-bit value by 32 is undefined.
int32_t RARFMT_CALL OnSignal(HostValue host, uint32_t low, uint32_t high, int32_t code) {
  Of(host).signals.emplace_back((static_cast<uint64_t>(high) << 32) | low, code);
  return 0;
}
// Returns 0 to cancel and 1 to go on. The comparison uses the count from before this call, which
// is why cancelProgressAt counts from zero.
int32_t RARFMT_CALL OnProgress(HostValue host, int32_t percent, int32_t) {
  Recorder& r = Of(host);
  r.percents.push_back(percent);
  return r.progressCalls++ == r.cancelProgressAt ? 0 : 1;
}
int32_t RARFMT_CALL OnPassword(HostValue host, char* buffer, const char* archive, int32_t) {
  Recorder& r = Of(host);
  r.passwordCalls++;
  r.passwordArchive = archive;
  if (r.password != nullptr) strcpy(buffer, r.password);
  return r.passwordAnswer;
}
// Both descriptions are copied, so that the assertions can look at them after the operation has
// ended.
int32_t RARFMT_CALL OnOverwrite(HostValue host, FileDescription* existing, FileDescription* replacing) {
  Recorder& r = Of(host);
  r.existing.push_back(*existing);
  r.replacing.push_back(*replacing);
  return r.overwriteAnswer;
}
// The directory is filled in whatever the answer is, so the tests that cancel set
// nextDiskDirectory as well.
int32_t RARFMT_CALL OnNextDisk(HostValue host, char* directory, int32_t, int32_t volume, int32_t) {
  Recorder& r = Of(host);
  r.volumeNumbers.push_back(volume);
  strcpy(directory, r.nextDiskDirectory.c_str());
  return r.nextDiskAnswer;
}

// Registers every callback this file defines with the same recorder. The warning callback is not
// among them. Calling it again with a new recorder replaces the earlier one.
void RegisterAll(Recorder& r) {
  HostValue h = reinterpret_cast<HostValue>(&r);
  SetSetFileNameProc(h, OnFileName);
  SetSetSignalProc(h, OnSignal);
  SetSetProgressProc(h, OnProgress);
  SetSetCryptKeyProc(h, OnPassword);
  SetOkToReplaceProc(h, OnOverwrite);
  SetGetNextDiskProc(h, OnNextDisk);
}

// The signal callback's pointer outlives DoneArcFile: take it back.
class ReaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetSetSignalProc(0, nullptr);
    SetSetWarningProc(0, nullptr);
    DoneArcFile();
  }
  // The plug-in's own state, not a copy: tests read flags such as needsNewer from it, and
  // NotAnArchive writes to it.
  ArchiveContext& context = PluginContext();
};

// ---- Listing

struct ListingCase {
  const char* archive;
  std::vector<FileFact> files;
  int32_t kind;  // field 0 of the information block
  // Expected value of the context's needsNewer after listing.
  bool needsNewer;
};
// gtest finds this by argument type and prints the archive's name for a failing case in place of
// the structure's raw bytes.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.archive; }

class FixtureListing : public ReaderTest, public ::testing::WithParamInterface<ListingCase> {};

// Lists each fixture and checks entries, totals and the needsNewer flag together. The crc values
// in the table are not compared here; listing has no data to check them against.
TEST_P(FixtureListing, NamesSizesAndInformationBlock) {
  const ListingCase& c = GetParam();
  OpenArchive open(FixturePath(c.archive));
  ArchiveInfo info{};
  std::vector<ArcFileEntry> entries = List(FixturePath(c.archive), &info);
  ASSERT_EQ(GetArchiveStatus(), 0) << c.archive;
  ASSERT_EQ(entries.size(), c.files.size());
  // Summed in 64 bits, but only the low 32 bits are compared, since that is what the information
  // field holds. For the volume set the sum is 205000 + 2050 = 207050.
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_STREQ(entries[i].entryName, c.files[i].name.c_str());
    EXPECT_EQ(uint64_t{entries[i].unpSize}, c.files[i].size);
    EXPECT_EQ(entries[i].blockType, 0x74u);
    EXPECT_EQ(entries[i].isFile, 1u);
    total += entries[i].unpSize;
  }
  EXPECT_EQ(info.field[kInfoKind], c.kind);
  EXPECT_EQ(info.field[kInfoFileCount], static_cast<int32_t>(c.files.size()));
  EXPECT_EQ(static_cast<uint32_t>(info.field[kInfoUnpackedLow]), static_cast<uint32_t>(total));
  EXPECT_EQ(context.needsNewer, c.needsNewer ? 1 : 0);
}

// Kind 6 and needsNewer go together in these rows: the two solid archives have both, while the
// volume set has kind 5 and no flag. The volume set is opened at its first part, yet both of its
// files are listed once with their full sizes.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureListing,
    ::testing::Values(
        ListingCase{"lit20.rar", {{"fox.txt", 900, 0xb0664ae6}}, 5, false},
        ListingCase{"rar15-comment.rar", {{"FILE1.TXT", 7, 0xe27f07a9}, {"FILE2.TXT", 8, 0x3c4306f7}}, 4, false},
        ListingCase{"rar202-comment-psw.rar", {{"FILE1.TXT", 7, 0x7a197dba}, {"FILE2.TXT", 7, 0x785fc3e3}}, 5, false},
        ListingCase{"rar2-unix-owner.rar", {{"file.txt", 4, 0x7e3265a8}}, 5, false},
        ListingCase{"rar3-solid.rar", {{"stest1.txt", 2048, 0xc5b7e6a2}, {"stest2.txt", 2048, 0xc5b7e6a2}}, 6, true},
        ListingCase{"seektest.rar", {{"stest1.txt", 2048, 0xc5b7e6a2}, {"stest2.txt", 2048, 0xc5b7e6a2}}, 6, true},
        ListingCase{"rar3-vols.part1.rar",
                    {{"vols\\bigfile.txt", 205000, 0x509ad74c}, {"vols\\smallfile.txt", 2050, 0xd08a1f86}},
                    5, false}),
    ArchiveLabel<ListingCase>);

// The same facts show up in two places: the entry's unpVer of 20 appears in the information block
// as major 2 and minor 0, and the entry's encrypted flag as kInfoEncrypted.
TEST_F(ReaderTest, ListingRecordsCarryFlagsHostAndMethod) {
  OpenArchive open(FixturePath("rar202-comment-psw.rar"));
  ArchiveInfo info{};
  std::vector<ArcFileEntry> entries = List(FixturePath("rar202-comment-psw.rar"), &info);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].encrypted, 1u);
  EXPECT_NE(entries[0].headFlags & 0x0004u, 0u);
  EXPECT_EQ(entries[0].unpVer, 20u);
  EXPECT_EQ(info.field[kInfoEncrypted], 1);
  EXPECT_EQ(info.field[kInfoVersionMajor], 2);
  EXPECT_EQ(info.field[kInfoVersionMinor], 0);
}

// The host code reported for a Unix entry is 5, not the 3 that archive headers use for Unix. The
// hand-built entries below are written with host 3 and also come back as 5.
TEST_F(ReaderTest, UnixHostCodeAndRatio) {
  OpenArchive open(FixturePath("rar2-unix-owner.rar"));
  ArchiveInfo info{};
  std::vector<ArcFileEntry> entries = List(FixturePath("rar2-unix-owner.rar"), &info);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].hostOs, 5u);  // Unix
  EXPECT_EQ(info.field[kInfoHostCode], 5);
  // A whole percentage, rounded down. The one file holds 4 bytes, so the divisor is not zero.
  EXPECT_EQ(info.field[kInfoRatio], static_cast<int32_t>(entries[0].packSize * 100 / entries[0].unpSize));
}

// Four entries are listed but three are counted. The sizes add up to 1 + 2 + 3 = 6, and as stored
// data packs to its own size, the ratio is 6 * 100 / 6 = 100.
TEST_F(ReaderTest, DirectoriesAreListedButLeftOutOfTotals) {
  TempDir dir;
  std::string archive = dir / "tree.rar";
  // The values after an entry's data are its attributes, host system and header flags. 0x10 is the
  // Windows directory attribute, and the flags 0x00E0 mark a directory in a RAR header.
  testing_support::WriteFileBytes(
      archive, hand_archive::Build({{"a.txt", {'a'}},
                                    {"docs", {}, 0x10, 2, 0x00E0},
                                    {"docs\\b.txt", {'b', 'b'}},
                                    {"docs\\c.bin", {1, 2, 3}}}));
  OpenArchive open(archive);
  ArchiveInfo info{};
  std::vector<ArcFileEntry> entries = List(archive, &info);
  ASSERT_EQ(GetArchiveStatus(), 0);
  ASSERT_EQ(entries.size(), 4u);
  // The stored name is plain docs; the listing adds the closing backslash, which is how a host
  // tells a directory from a file by name.
  EXPECT_STREQ(entries[1].entryName, "docs\\");
  EXPECT_EQ(entries[1].hostOs, 2u);  // a directory keeps the library's value
  EXPECT_EQ(entries[0].hostOs, 3u);  // a Win32 file gets the host code
  EXPECT_EQ(entries[0].methodCode, 0u);
  EXPECT_EQ(info.field[kInfoFileCount], 3);
  EXPECT_EQ(info.field[kInfoUnpackedLow], 6);
  EXPECT_EQ(info.field[kInfoRatio], 100);
  EXPECT_EQ(info.field[kInfoDictionary], 64);
}

// Whatever encoding the name was stored in, the listing and the extracted file both use UTF-8. The
// attributes 0x81A4 are octal 0100644, an ordinary Unix file. When editing these literals, note
// that a hex escape takes in every hex digit that follows it, so the next character must not be
// one.
TEST_F(ReaderTest, NamesFromOemAndFromUnixHosts) {
  TempDir dir, out;
  std::string archive = dir / "names.rar";
  // Win32 host: code page 437 (0x82 is e acute); Unix host: its own UTF-8.
  // A Unicode name without its zero byte is UTF-8, which the library hands
  // over in the OEM code page.
  testing_support::WriteFileBytes(archive, hand_archive::Build({{"caf\x82.txt", {'w'}},
                                                                {"na\xc3\xafve.txt", {'u'}, 0x81A4, 3},
                                                                {"\xc3\xa0 la.txt", {'8'}, 0x81A4, 3, 0x0200}}));
  OpenArchive open(archive);
  std::vector<ArcFileEntry> entries = List(archive);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[2].entryName, "\xc3\xa0 la.txt");
  EXPECT_STREQ(entries[0].entryName, "caf\xc3\xa9.txt");
  EXPECT_STREQ(entries[1].entryName, "na\xc3\xafve.txt");
  EXPECT_EQ(entries[1].hostOs, 5u);
  SetOutputPath(out.path().c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  ASSERT_EQ(GetArchiveStatus(), 0);
  EXPECT_TRUE(fs::exists(out / "caf\xc3\xa9.txt"));
  EXPECT_TRUE(fs::exists(out / "na\xc3\xafve.txt"));
  EXPECT_TRUE(fs::exists(out / "\xc3\xa0 la.txt"));
}

// A host may ask for the information block first. The counts, the solid flag and needsNewer must
// then come out as they do after an explicit listing.
TEST_F(ReaderTest, ExtraInfoBuildsAListWhenNoneWasBuilt) {
  OpenArchive open(FixturePath("rar3-solid.rar"));
  ArchiveInfo info{};
  GetExtraInfoArc(&info);
  EXPECT_EQ(GetArchiveStatus(), 0);
  EXPECT_EQ(info.field[kInfoKind], 6);
  EXPECT_EQ(info.field[kInfoFileCount], 2);
  EXPECT_EQ(info.field[kInfoSolid], 1);
  EXPECT_EQ(context.needsNewer, 1);
}

TEST_F(ReaderTest, ListingANewerArchiveMakesItReadOnly) {
  TempDir dir;
  std::string archive = dir / "newer.rar";
  // Works on a copy, so that a plug-in that did write to the archive would not alter the fixture
  // used by other tests.
  fs::copy_file(FixturePath("rar3-solid.rar"), archive);
  testing_support::WriteFileText(dir / "add.txt", "more");
  OpenArchive open(archive);
  // Done before the compress call because this test is about the listing marking the archive; the
  // entries themselves are not needed.
  List(archive);
  ASSERT_EQ(GetArchiveStatus(), 0);
  SetInputPath(dir.path().c_str());
  MaskList add({"add.txt"});
  CompressFileMaskListArc(&add.list);
  EXPECT_EQ(GetArchiveStatus(), status::needsNewerVersion);
  // Byte for byte the same as before. Comparing inside EXPECT_TRUE keeps gtest from printing both
  // arrays when they differ.
  EXPECT_TRUE(testing_support::ReadFileBytes(archive) == testing_support::ReadFileBytes(FixturePath("rar3-solid.rar")));
}

// Masks are matched against the whole name in the host's form, directory and backslash included.
// The list is built directly here because List uses a mask of its own that takes everything.
TEST_F(ReaderTest, MasksSelectListedEntries) {
  OpenArchive open(FixturePath("rar3-vols.part1.rar"));
  ArcFileList list;
  InitArcFileList(&list);
  MaskList masks({"vols\\small*.*"});
  BuildArcFileList(&list, &masks.list);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.head->entryName, "vols\\smallfile.txt");
  DoneArcFileList(&list);
}

TEST_F(ReaderTest, NotAnArchive) {
  TempDir dir;
  std::string name = dir / "plain.rar";
  testing_support::WriteFileText(name, "just text, no marker here");
  OpenArchive open(name);
  // Opening a file without a marker leaves the context refusing it, so the name and a zero status
  // are put in by hand. This gets List as far as reading the file, where the missing marker must
  // be found again.
  strcpy(context.archiveName, name.c_str());  // as if the probe had accepted it
  context.archiveStatus = 0;
  std::vector<ArcFileEntry> entries = List(name);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(GetArchiveStatus(), status::notRar);
}

// ---- Extraction and test

struct ExtractCase {
  const char* archive;
  // Null also states that the plug-in must not ask for a password at all.
  const char* password;
  std::vector<FileFact> files;
};
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.archive; }

class FixtureExtraction : public ReaderTest, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(FixtureExtraction, FilesMatchTheirCrcs) {
  const ExtractCase& c = GetParam();
  TempDir out;
  OpenArchive open(FixturePath(c.archive));
  Recorder r;
  r.password = c.password;
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  // Keeps the stored directories, so vols\bigfile.txt is looked for at vols/bigfile.txt below the
  // output directory.
  SetPathsMode(2);
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  ASSERT_EQ(GetArchiveStatus(), 0) << c.archive;
  for (const FileFact& f : c.files) {
    std::string path = out / SystemName(f.name);
    // Has to stop the test when the file is missing, since file_size throws for a path that does
    // not exist.
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(fs::file_size(path), f.size) << path;
    EXPECT_EQ(CrcOfFile(path), f.crc) << path;
  }
  // Checks both directions: an encrypted archive asks at least once, and a plain one never does.
  EXPECT_EQ(r.passwordCalls > 0, c.password != nullptr);
}

// A test run still reports each file's name and at least one signal to the host, but leaves the
// output directory empty even though one was set.
TEST_P(FixtureExtraction, TestWritesNothing) {
  const ExtractCase& c = GetParam();
  TempDir out;
  OpenArchive open(FixturePath(c.archive));
  Recorder r;
  r.password = c.password;
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), 0) << c.archive;
  EXPECT_TRUE(fs::is_empty(out.path()));
  EXPECT_EQ(r.names.size(), c.files.size());
  ASSERT_FALSE(r.signals.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureExtraction,
    ::testing::Values(
        ExtractCase{"lit20.rar", nullptr, {{"fox.txt", 900, 0xb0664ae6}}},
        ExtractCase{"rar15-comment.rar", nullptr, {{"FILE1.TXT", 7, 0xe27f07a9}, {"FILE2.TXT", 8, 0x3c4306f7}}},
        ExtractCase{"rar2-unix-owner.rar", nullptr, {{"file.txt", 4, 0x7e3265a8}}},
        ExtractCase{"rar3-vols.part1.rar", nullptr,
                    {{"vols\\bigfile.txt", 205000, 0x509ad74c}, {"vols\\smallfile.txt", 2050, 0xd08a1f86}}}),
    ArchiveLabel<ExtractCase>);

// A separate instantiation restarts the index at 0; its own prefix keeps the test names apart from
// those above.
INSTANTIATE_TEST_SUITE_P(
    EncryptedFixture, FixtureExtraction,
    ::testing::Values(ExtractCase{"rar202-comment-psw.rar", "password",
                                  {{"FILE1.TXT", 7, 0x7a197dba}, {"FILE2.TXT", 7, 0x785fc3e3}}}),
    ArchiveLabel<ExtractCase>);

// The second entry of a RAR 2.9 solid archive continues the first's stream.
TEST_F(ReaderTest, Rar29SolidArchiveTests) {
  TempDir out;
  OpenArchive open(FixturePath("rar3-solid.rar"));
  SetOutputPath(out.path().c_str());
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), 0);
}

// An archive in one piece sends a single signal for the whole operation, carrying the total size
// of the selected files. Extracting FILE2.TXT alone gives 8 with code 2, and testing both files
// gives 7 + 8 = 15 with code 11.
TEST_F(ReaderTest, SignalTotalsForAPlainArchive) {
  TempDir out;
  OpenArchive open(FixturePath("rar15-comment.rar"));
  Recorder r;
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  MaskList masks({"FILE2.TXT"});
  ExtractFileMaskListArc(&masks.list);
  ASSERT_EQ(GetArchiveStatus(), 0);
  ASSERT_EQ(r.signals.size(), 1u);
  EXPECT_EQ(r.signals[0], (std::pair<uint64_t, int32_t>{8, 2}));
  EXPECT_FALSE(fs::exists(out / "FILE1.TXT"));
  EXPECT_TRUE(fs::exists(out / "FILE2.TXT"));

  // The recorder stays registered, so the extraction's signal has to be dropped before the test's
  // own is counted.
  r.signals.clear();
  TestArc();
  ASSERT_EQ(r.signals.size(), 1u);
  EXPECT_EQ(r.signals[0], (std::pair<uint64_t, int32_t>{15, 11}));
}

// Unlike an archive in one piece, a volume set sends one signal per entry with that entry's size:
// code 7 when extracting and 13 when testing.
TEST_F(ReaderTest, VolumeSetSignalsEachEntry) {
  TempDir out;
  OpenArchive open(FixturePath("rar3-vols.part1.rar"));
  Recorder r;
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  ASSERT_EQ(GetArchiveStatus(), 0);
  std::vector<std::pair<uint64_t, int32_t>> expected = {{205000, 7}, {2050, 7}};
  EXPECT_EQ(r.signals, expected);

  r.signals.clear();
  TestArc();
  ASSERT_EQ(GetArchiveStatus(), 0);
  expected = {{205000, 13}, {2050, 13}};
  EXPECT_EQ(r.signals, expected);
}

// The first volume is opened from a directory that lacks the others. The host is asked for volume
// 2 and answers 0 with the directory that holds the rest. Both CRCs are checked because the data
// has to continue correctly across the volumes.
TEST_F(ReaderTest, MissingVolumeIsFoundWhereTheHostPoints) {
  TempDir first, rest, out;
  fs::copy_file(FixturePath("rar3-vols.part1.rar"), first / "rar3-vols.part1.rar");
  fs::copy_file(FixturePath("rar3-vols.part2.rar"), rest / "rar3-vols.part2.rar");
  fs::copy_file(FixturePath("rar3-vols.part3.rar"), rest / "rar3-vols.part3.rar");
  OpenArchive open(first / "rar3-vols.part1.rar");
  Recorder r;
  r.nextDiskDirectory = rest.path();
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  SetPathsMode(0);
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  ASSERT_EQ(GetArchiveStatus(), 0);
  ASSERT_FALSE(r.volumeNumbers.empty());
  EXPECT_EQ(r.volumeNumbers.front(), 2);
  EXPECT_EQ(CrcOfFile(out / "bigfile.txt"), 0x509ad74cu);
  EXPECT_EQ(CrcOfFile(out / "smallfile.txt"), 0xd08a1f86u);
}

// The directory the host names gets a separator before the volume's name,
// whatever character it ends in.
TEST_F(ReaderTest, MissingVolumeInADirectoryEndingInAColon) {
  TempDir first, out;
  // Without a separator the plug-in would look for a file called disk:rar3-vols.part2.rar in the
  // first directory, where there is none.
  std::string rest = first / "disk:";
  fs::create_directory(rest);
  fs::copy_file(FixturePath("rar3-vols.part1.rar"), first / "rar3-vols.part1.rar");
  fs::copy_file(FixturePath("rar3-vols.part2.rar"), rest + "/rar3-vols.part2.rar");
  fs::copy_file(FixturePath("rar3-vols.part3.rar"), rest + "/rar3-vols.part3.rar");
  OpenArchive open(first / "rar3-vols.part1.rar");
  Recorder r;
  r.nextDiskDirectory = rest;
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  SetPathsMode(0);
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  ASSERT_EQ(GetArchiveStatus(), 0);
  EXPECT_EQ(CrcOfFile(out / "smallfile.txt"), 0xd08a1f86u);
}

TEST_F(ReaderTest, MissingVolumeCancelled) {
  TempDir first, out;
  fs::copy_file(FixturePath("rar3-vols.part1.rar"), first / "rar3-vols.part1.rar");
  OpenArchive open(first / "rar3-vols.part1.rar");
  Recorder r;
  r.nextDiskAnswer = 1;
  // Names a directory without the volume; the answer 1 must end the operation before that matters,
  // with a single request made.
  r.nextDiskDirectory = first.path();
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  EXPECT_EQ(GetArchiveStatus(), status::cancelled);
  EXPECT_EQ(r.volumeNumbers, std::vector<int32_t>{2});
}

// With parts 1 and 2 in place, the first request is for volume 3. A number counted from the
// requests made would be 1 here, so this shows that it comes from the volume's name.
TEST_F(ReaderTest, LaterMissingVolumeIsNumberedByItsName) {
  TempDir first, out;
  fs::copy_file(FixturePath("rar3-vols.part1.rar"), first / "rar3-vols.part1.rar");
  fs::copy_file(FixturePath("rar3-vols.part2.rar"), first / "rar3-vols.part2.rar");
  OpenArchive open(first / "rar3-vols.part1.rar");
  Recorder r;
  r.nextDiskAnswer = 1;
  r.nextDiskDirectory = first.path();
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), status::cancelled);
  EXPECT_EQ(r.volumeNumbers, std::vector<int32_t>{3});
}

// With nobody to ask, a missing third volume is a file error and not a cancellation.
TEST_F(ReaderTest, MissingVolumeWithoutANextDiskCallback) {
  TempDir first, out;
  fs::copy_file(FixturePath("rar3-vols.part1.rar"), first / "rar3-vols.part1.rar");
  fs::copy_file(FixturePath("rar3-vols.part2.rar"), first / "rar3-vols.part2.rar");
  OpenArchive open(first / "rar3-vols.part1.rar");
  SetOutputPath(out.path().c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  EXPECT_EQ(GetArchiveStatus(), status::fileError);
}

TEST_F(ReaderTest, PasswordCancelAndWrongPassword) {
  struct Case {
    const char* password;
    int32_t answer;
    int32_t status;
  };
  // The first and last cases give the right password, so their results come from the answer alone:
  // 0 cancels and 3 fails the CRC check. The middle case answers 1 with a wrong password.
  for (Case c : {Case{"password", 0, status::cancelled}, Case{"wrong", 1, status::crcError},
                 Case{"password", 3, status::crcError}}) {
    TempDir out;
    OpenArchive open(FixturePath("rar202-comment-psw.rar"));
    Recorder r;
    r.password = c.password;
    r.passwordAnswer = c.answer;
    RegisterAll(r);
    SetOutputPath(out.path().c_str());
    TestArc();
    EXPECT_EQ(GetArchiveStatus(), c.status) << c.password << " " << c.answer;
    // The host is given the bare file name, without the fixture's directory.
    EXPECT_EQ(r.passwordArchive, "rar202-comment-psw.rar");
    // This pass's recorder is about to go out of scope, and TearDown runs only after the last
    // pass.
    SetSetSignalProc(0, nullptr);
  }
}

// Percentages must not go backwards and must end at exactly 100, also with an empty file as the
// last entry. The second half refuses the first progress call; empty.txt comes after the big file
// in the archive, so it must not appear.
TEST_F(ReaderTest, ProgressPercentsAndCancel) {
  TempDir dir, out;
  std::string archive = dir / "big.rar";
  testing_support::WriteFileBytes(archive, hand_archive::Build({{"big.bin", testing_support::RandomBytes(300000, 1)},
                                                                {"empty.txt", {}}}));
  {
    OpenArchive open(archive);
    Recorder r;
    RegisterAll(r);
    SetOutputPath(out.path().c_str());
    TestArc();
    ASSERT_EQ(GetArchiveStatus(), 0);
    ASSERT_FALSE(r.percents.empty());
    for (size_t i = 1; i < r.percents.size(); i++) EXPECT_GE(r.percents[i], r.percents[i - 1]);
    EXPECT_EQ(r.percents.back(), 100);
  }
  OpenArchive open(archive);
  Recorder r;
  r.cancelProgressAt = 0;
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  EXPECT_EQ(GetArchiveStatus(), status::cancelled);
  EXPECT_FALSE(fs::exists(out / "empty.txt"));
}

// Drive letters, leading separators and parent parts are dropped from a stored name, not resolved:
// ok\..\..\evil6.txt becomes ok/evil6.txt, and c:..\evil7.txt becomes evil7.txt. Each entry is
// still extracted, and the status stays 0.
TEST_F(ReaderTest, HostileNamesLandInsideTheOutputDirectory) {
  TempDir dir;
  std::string archive = dir / "hostile.rar";
  // One level below the temporary directory, so that a file landing one step too high is still
  // found by the search at the end. Names that climb further are covered by the check that each
  // file exists inside.
  std::string out = dir / "out";
  fs::create_directory(out);
  const std::vector<std::string> names = {"..\\evil1.txt", "..\\..\\evil2.txt", "C:\\evil3.txt", "\\evil4.txt",
                                          "/tmp/evil5.txt", "ok\\..\\..\\evil6.txt", "c:..\\evil7.txt",
                                          "a/../../evil8.txt"};
  std::vector<hand_archive::StoredEntry> entries;
  for (const std::string& n : names) entries.push_back({n, {'x'}});
  testing_support::WriteFileBytes(archive, hand_archive::Build(entries));
  OpenArchive open(archive);
  SetOutputPath(out.c_str());
  SetPathsMode(2);
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  ASSERT_EQ(GetArchiveStatus(), 0);
  const std::vector<std::string> inside = {"evil1.txt", "evil2.txt", "evil3.txt", "evil4.txt", "tmp/evil5.txt",
                                           "ok/evil6.txt", "evil7.txt", "a/evil8.txt"};
  for (const std::string& n : inside) EXPECT_TRUE(fs::exists(out + "/" + n)) << n;
  size_t outside = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    std::string p = e.path().string();
    // rfind with position 0 tests whether the path begins with the output directory. The archive
    // itself is the one other file expected.
    if (p.rfind(out, 0) != 0 && p != archive) outside++;
  }
  EXPECT_EQ(outside, 0u);
}

TEST_F(ReaderTest, PathsModesAndFileNameCallback) {
  TempDir dir;
  std::string archive = dir / "paths.rar";
  testing_support::WriteFileBytes(archive, hand_archive::Build({{"docs\\sub\\a.txt", {'a'}}, {"top.txt", {'t'}}}));
  struct Case {
    int32_t mode;
    const char* relativePath;
    const char* expected;
  };
  // The same entry, docs\sub\a.txt, ends up in three places. Mode 2 is given a relative path as
  // well, to show that it has no effect there. top.txt is not below docs and stays at the top in
  // each mode.
  for (Case c : {Case{0, "", "a.txt"}, Case{1, "docs", "sub/a.txt"}, Case{2, "docs", "docs/sub/a.txt"}}) {
    TempDir out;
    OpenArchive open(archive);
    Recorder r;
    RegisterAll(r);
    SetOutputPath(out.path().c_str());
    SetPathsMode(c.mode, c.relativePath);
    MaskList all({"*.*"});
    ExtractFileMaskListArc(&all.list);
    ASSERT_EQ(GetArchiveStatus(), 0);
    EXPECT_TRUE(fs::exists(out / c.expected)) << c.mode;
    EXPECT_TRUE(fs::exists(out / "top.txt"));
    ASSERT_EQ(r.names.size(), 2u);
    // The first name is the stored one with a backslash put in front; the second is the full
    // destination, which matches the file on disk once its separators are converted.
    EXPECT_EQ(r.names[0].first, "\\docs\\sub\\a.txt");
    EXPECT_EQ(SystemName(r.names[0].second), out / c.expected);
    SetSetSignalProc(0, nullptr);
  }
}

// Names reach the reading library as wide names: an output directory or an
// entry name that code page 437 cannot hold is extracted exactly.
TEST_F(ReaderTest, NamesOutsideTheOemCodePageAreExtractedExactly) {
  hand_archive::StoredEntry unixName{"\xe6\x97\xa5.txt", {'x'}};
  // Marks the entry as made on Unix, with the mode of an ordinary file, so its name bytes are
  // taken as UTF-8.
  unixName.hostOs = 3;
  unixName.attributes = 0100644;
  TempDir dir;
  std::string archive = dir / "names.rar";
  testing_support::WriteFileBytes(archive, hand_archive::Build({unixName}));
  std::string out = dir / "\xe6\x97\xa5out";
  fs::create_directory(out);
  OpenArchive open(archive);
  SetOutputPath(out.c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  EXPECT_EQ(GetArchiveStatus(), 0);
  EXPECT_EQ(testing_support::ReadFileBytes(out + "/\xe6\x97\xa5.txt"), std::vector<uint8_t>{'x'});
}

// A destination too long to build is a file that cannot be created: never a
// shortened name, never a place beside the output directory.
TEST_F(ReaderTest, DestinationsTooLongAreRefused) {
  TempDir dir;
  std::string archive = dir / "names.rar";
  // The name alone is 1000 characters long, so the destination is too long whatever the length of
  // the temporary directory.
  testing_support::WriteFileBytes(archive, hand_archive::Build({{std::string(1000, 'n'), {'l'}}}));
  std::string out = dir / "out";
  fs::create_directory(out);
  OpenArchive open(archive);
  SetOutputPath(out.c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  EXPECT_EQ(GetArchiveStatus(), status::fileError);
  size_t created = 0;
  // Adds 1 for each path other than the archive and the output directory, so a shortened name
  // would be counted wherever it landed.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) created += e.path() != archive && e.path() != out;
  EXPECT_EQ(created, 0u);
  // A test writes nothing, so it checks the data whatever the name.
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), status::fileError);  // the first failure stands
  // The status keeps the first failure until it is reset; without this the second test run could
  // not show that the data is good.
  SetArchiveStatus(0);
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), 0);
}

// The archive's order matters: sub\a.txt comes before b.txt, so whether b.txt exists afterwards
// tells skipping one file from cancelling the operation.
TEST_F(ReaderTest, OverwriteAnswers) {
  TempDir dir;
  std::string archive = dir / "over.rar";
  testing_support::WriteFileBytes(archive, hand_archive::Build({{"sub", {}, 0x10, 2, 0x00E0},
                                                                {"sub\\a.txt", {'n', 'e', 'w'}},
                                                                {"b.txt", {'B'}}}));
  struct Case {
    int32_t answer;
    int32_t status;
    const char* a;   // content of sub/a.txt afterwards
    bool bWritten;
  };
  for (Case c : {Case{0, 0, "new", true}, Case{1, 0, "old", true}, Case{2, status::cancelled, "old", false}}) {
    TempDir out;
    // The directory exists already and has an entry of its own in the archive, which gives the
    // plug-in the chance to ask about it wrongly.
    fs::create_directories(out / "sub");
    testing_support::WriteFileText(out / "sub/a.txt", "old");
    chmod((out / "sub/a.txt").c_str(), 0444);  // read-only: cleared when the host agrees
    OpenArchive open(archive);
    Recorder r;
    r.overwriteAnswer = c.answer;
    RegisterAll(r);
    SetOutputPath(out.path().c_str());
    SetPathsMode(2);
    MaskList all({"*.*"});
    ExtractFileMaskListArc(&all.list);
    EXPECT_EQ(GetArchiveStatus(), c.status) << c.answer;
    std::vector<uint8_t> a = testing_support::ReadFileBytes(out / "sub/a.txt");
    EXPECT_EQ(std::string(a.begin(), a.end()), c.a) << c.answer;
    EXPECT_EQ(fs::exists(out / "b.txt"), c.bWritten) << c.answer;
    // Asked once, for the file only: never for the directory entry.
    ASSERT_EQ(r.existing.size(), 1u);
    EXPECT_EQ(r.existing[0].sizeLow, 3u);
    // The existing file is described by its bare name, while the replacing one carries the name
    // stored in the archive.
    EXPECT_STREQ(r.existing[0].name, "a.txt");
    EXPECT_EQ(r.replacing[0].sizeLow, 3u);
    EXPECT_STREQ(r.replacing[0].name, "sub\\a.txt");
    EXPECT_EQ(r.replacing[0].attributes, 0x20u);
    EXPECT_NE(r.replacing[0].lastWriteTime[1], 0u);
    // The replacing entry's creation time is filled from its modification time.
    EXPECT_EQ(r.replacing[0].lastWriteTime[0], r.replacing[0].creationTime[0]);
    SetSetSignalProc(0, nullptr);
  }
}

// No recorder is registered, so there is nobody to ask; the old content must be gone afterwards.
TEST_F(ReaderTest, NoOverwriteCallbackReplacesWithoutAsking) {
  TempDir dir, out;
  std::string archive = dir / "plain.rar";
  testing_support::WriteFileBytes(archive, hand_archive::Build({{"a.txt", {'n', 'e', 'w'}}}));
  testing_support::WriteFileText(out / "a.txt", "old");
  OpenArchive open(archive);
  SetOutputPath(out.path().c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  ASSERT_EQ(GetArchiveStatus(), 0);
  std::vector<uint8_t> a = testing_support::ReadFileBytes(out / "a.txt");
  EXPECT_EQ(std::string(a.begin(), a.end()), "new");
}

TEST_F(ReaderTest, DamagedEntryIsACrcError) {
  TempDir dir, out;
  std::string archive = dir / "damaged.rar";
  std::vector<uint8_t> bytes = hand_archive::Build({{"a.txt", {'d', 'a', 't', 'a'}}});
  // The built archive ends with the last entry's data, so the final byte belongs to the file's
  // content and the header's checksum still holds.
  bytes.back() ^= 0x01;  // the data, not the header
  testing_support::WriteFileBytes(archive, bytes);
  OpenArchive open(archive);
  SetOutputPath(out.path().c_str());
  TestArc();
  EXPECT_EQ(GetArchiveStatus(), status::crcError);
}

// The listing pass before extraction meets the damage too; the entries in
// front of it are still extracted, and the damage is reported.
TEST_F(ReaderTest, EntriesBeforeADamagedHeaderAreExtracted) {
  TempDir dir, out;
  std::string archive = dir / "cut.rar";
  std::vector<uint8_t> bytes = hand_archive::Build({{"a.txt", {'a'}}, {"b.txt", {'b'}}, {"c.txt", {'c'}}});
  // The last byte is the single data byte of c.txt, which makes the one before it the final t of
  // the name.
  bytes[bytes.size() - 2] ^= 0x01;  // a name byte of the last header: its checksum fails
  testing_support::WriteFileBytes(archive, bytes);
  OpenArchive open(archive);
  Recorder r;
  RegisterAll(r);
  SetOutputPath(out.path().c_str());
  MaskList all({"*.*"});
  ExtractFileMaskListArc(&all.list);
  EXPECT_EQ(GetArchiveStatus(), status::damaged);
  EXPECT_TRUE(fs::exists(out / "a.txt"));
  EXPECT_TRUE(fs::exists(out / "b.txt"));
  EXPECT_FALSE(fs::exists(out / "c.txt"));
  ASSERT_EQ(r.signals.size(), 1u);
  // The total covers the two readable entries of one byte each, so the entry behind the damaged
  // header is not counted. Code 2 is the one for extraction.
  EXPECT_EQ(r.signals[0], (std::pair<uint64_t, int32_t>{2, 2}));
}

TEST_F(ReaderTest, DamagedArchivesEndWithAStatusNeverACrash) {
  // 0 belongs to the set because a changed byte can lie where nothing checks it. Cancellation and
  // the newer-version status do not: no callback is registered, and these fixtures do not set
  // needsNewer.
  const std::set<int32_t> expected = {0, status::fileError, status::noMemory, status::crcError, status::damaged,
                                      status::notRar};
  TempDir dir;
  for (const char* fixture : {"lit20.rar", "rar2-unix-owner.rar", "rar15-comment.rar"}) {
    std::vector<uint8_t> original = testing_support::ReadFileBytes(FixturePath(fixture));
    for (size_t at = 0; at < original.size(); at += 3) {
      std::vector<uint8_t> bytes = original;
      // The changed bits vary with the position. The value wraps to zero where at % 256 is 166,
      // leaving the byte as it was, but those positions are even and the next step shortens the
      // file, so no pass runs on an undamaged archive.
      bytes[at] ^= static_cast<uint8_t>(0x5A + at);
      // Keeps half of what follows the position, rounded down: with 100 bytes and at 30, 30 + 70 /
      // 2 = 65 remain. At least one byte is cut off, even at the last position.
      if (at % 2 == 0) bytes.resize(at + (bytes.size() - at) / 2);  // also cut short
      std::string archive = dir / "damaged.rar";
      testing_support::WriteFileBytes(archive, bytes);
      TempDir out;
      OpenArchive open(archive);
      if (GetArchiveStatus() != 0) continue;  // the probe already refused it
      List(archive);
      int32_t listed = GetArchiveStatus();
      // Because the first failure stands, the listing's status is saved and cleared, so that
      // extraction starts from 0 and is judged by its own result.
      SetArchiveStatus(0);
      SetOutputPath(out.path().c_str());
      SetPathsMode(2);
      MaskList all({"*.*"});
      ExtractFileMaskListArc(&all.list);
      EXPECT_TRUE(expected.count(listed)) << fixture << " byte " << at << ": " << listed;
      EXPECT_TRUE(expected.count(GetArchiveStatus())) << fixture << " byte " << at << ": " << GetArchiveStatus();
    }
  }
}

}  // namespace
