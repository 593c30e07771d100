// The archive handle exports, the resets, the options and the routing
// refusals, called as a host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "interface/context.h"
#include "interface/options.h"
#include "interface/status.h"
#include "rarfmt.h"
#include "testing/plugin_context.h"
#include "testing/test_support.h"

using testing_support::FixturePath;
using testing_support::TempDir;

namespace {

// The host value is the address of an int counter. The answer 1 lets the operation go on.
int32_t RARFMT_CALL CountingProgress(HostValue host, int32_t, int32_t) {
  ++*reinterpret_cast<int*>(host);
  return 1;
}

// The exports work on one context shared by the whole plug-in, so it is reset before and after
// each test. DoneArcFile keeps the signal and warning procedures, so those outlast the test that
// registers them.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override { DoneArcFile(); }
  void TearDown() override { DoneArcFile(); }
  ArchiveContext& context = PluginContext();
};

// 0x12345 loses its top digit and becomes 0x2345; -1 reads back as 65535, not as a negative
// number.
TEST_F(Exports, SetArchiveStatusKeepsTheLow16Bits) {
  EXPECT_EQ(SetArchiveStatus(0x12345), 0x2345);
  EXPECT_EQ(GetArchiveStatus(), 0x2345);
  EXPECT_EQ(context.archiveStatus, 0x2345);
  SetArchiveStatus(-1);
  EXPECT_EQ(GetArchiveStatus(), 0xFFFF);
}

TEST_F(Exports, RepairWithoutAnArchive) {
  SetArchiveStatus(0);
  BuildUnDamagedArc(nullptr);
  EXPECT_EQ(GetArchiveStatus(), status::missingFile);
}

// The record starts with a stale pointer and length, so the test sees that both are overwritten.
// The status 77 shows that having no comment is not reported as an error.
TEST_F(Exports, MainCommentOfNoArchiveIsEmpty) {
  char text[] = "x";
  MainComment comment{text, 5};
  SetArchiveStatus(77);
  GetMainCommentArc(&comment);
  EXPECT_EQ(comment.text, nullptr);
  EXPECT_EQ(comment.length, 0);
  EXPECT_EQ(GetArchiveStatus(), 77);
}

TEST_F(Exports, InitArcFileOnAMissingFile) {
  TempDir dir;
  std::string name = dir / "new.rar";
  InitArcFile(name.c_str());
  EXPECT_EQ(GetArchiveStatus(), status::missingFile);
  EXPECT_EQ(context.newArchive, 1);
  // The name is not kept for a missing file, although the context is marked as a new archive.
  EXPECT_EQ(context.archiveName[0], '\0');
  // Nothing happens until the host clears the status.
  FileMaskList list;
  InitFileMaskList(&list);
  AppendFileMask("*.*", &list);
  // The pending status comes straight back as the result, and no archive is created.
  EXPECT_EQ(CompressFileMaskListArc(&list), status::missingFile);
  DoneFileMaskList(&list);
  EXPECT_FALSE(testing_support::FileExists(name));
}

// Opening reads what it needs from the archive and lets go of the file. Version and name stay in
// the context for later calls.
TEST_F(Exports, InitArcFileOnAFixture) {
  std::string name = FixturePath("lit20.rar");
  InitArcFile(name.c_str());
  EXPECT_EQ(GetArchiveStatus(), 0);
  EXPECT_STREQ(context.archiveName, name.c_str());
  EXPECT_EQ(context.archiveVersion, 20);
  EXPECT_EQ(context.newArchive, 0);
  EXPECT_EQ(context.sourceHandle, kInvalidHandle);  // never kept open
  // The information block is preset: fields 0-14 and 86-95 unknown.
  EXPECT_EQ(context.archiveInfo[0], -1);
  // The pairs 14/15 and 85/86 check both edges of the zeroed middle part.
  EXPECT_EQ(context.archiveInfo[14], -1);
  EXPECT_EQ(context.archiveInfo[15], 0);
  EXPECT_EQ(context.archiveInfo[85], 0);
  EXPECT_EQ(context.archiveInfo[86], -1);
  EXPECT_EQ(context.archiveInfo[95], -1);
}

// CreateArcFile refuses to overwrite a file. The refusal resets the settings and the progress
// callback too, but the error status must outlast that reset so the host can read it.
TEST_F(Exports, CreateArcFileOnAnExistingFileClearsEverything) {
  TempDir dir;
  testing_support::WriteFileText(dir / "old.rar", "keep me");
  SetSetProgressProc(0, CountingProgress);
  SetOutputPath("out");
  SetInputPath("in");
  arOptionsOn(0x10);
  CreateArcFile((dir / "old.rar").c_str());
  EXPECT_EQ(GetArchiveStatus(), status::fileError);
  EXPECT_EQ(context.outputPath[0], '\0');
  EXPECT_EQ(context.inputPath[0], '\0');
  EXPECT_EQ(context.options, 0);
  EXPECT_EQ(context.callbacks.progress.proc, nullptr);
  // "keep me" is 7 bytes: the existing file was not truncated.
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "old.rar").size(), 7u);
}

// A directory of that name does not count as an existing archive, so the call succeeds and keeps
// the name.
TEST_F(Exports, CreateArcFileOnADirectoryIsANewArchive) {
  TempDir dir;
  SetOutputPath("out");
  CreateArcFile(dir.path().c_str());
  EXPECT_EQ(GetArchiveStatus(), 0);
  EXPECT_EQ(context.newArchive, 1);
  EXPECT_STREQ(context.archiveName, dir.path().c_str());
  EXPECT_STREQ(context.outputPath, "out\\");  // paths survive InitArcFile
}

TEST_F(Exports, ResetsClearHostValuesButKeepSignalAndWarning) {
  int calls = 0;
  auto host = reinterpret_cast<HostValue>(&calls);
  // The lambdas capture nothing, so they convert to plain function pointers and stay valid after
  // the test ends.
  auto signal = [](HostValue, uint32_t, uint32_t, int32_t) RARFMT_CALL -> int32_t { return 0; };
  auto warning = [](HostValue, int32_t) RARFMT_CALL -> int32_t { return 0; };
  SetSetProgressProc(host, CountingProgress);
  SetSetSignalProc(host, signal);
  SetSetWarningProc(host, warning);
  // Set before the archive is opened, to show that opening discards it: a host has to give the
  // password afterwards.
  SetCryptKey("secret");
  InitArcFile(FixturePath("lit20.rar").c_str());
  EXPECT_EQ(context.callbacks.progress.host, 0);
  // Opening takes away the host value but not the procedure; only DoneArcFile removes the
  // procedure.
  EXPECT_EQ(context.callbacks.progress.proc, CountingProgress);
  EXPECT_EQ(context.encryptionFlag, 0);
  EXPECT_EQ(context.writePassword[0], '\0');
  DoneArcFile();
  EXPECT_EQ(context.callbacks.progress.proc, nullptr);
  EXPECT_NE(context.callbacks.signal.proc, nullptr);
  EXPECT_NE(context.callbacks.warning.proc, nullptr);
  EXPECT_EQ(context.callbacks.signal.host, 0);
  EXPECT_EQ(context.mainHeaderOffset, -1);
  EXPECT_NE(context.moduleHandle, nullptr);  // never cleared
}

TEST_F(Exports, VolumeArchivesRefuseAddingAndDeleting) {
  InitArcFile(FixturePath("rar3-vols.part1.rar").c_str());
  ASSERT_EQ(GetArchiveStatus(), 0);
  // Asserted first, because the refusals below depend on the fixture being recognised as a volume.
  ASSERT_EQ(context.volumeArchive, 1);
  FileMaskList list;
  InitFileMaskList(&list);
  AppendFileMask("*.*", &list);
  EXPECT_EQ(CompressFileMaskListArc(&list), 1);
  EXPECT_EQ(GetArchiveStatus(), status::volumeNoAdd);
  // The refused add has left a status behind, yet the delete still runs its own check and reports
  // its own value.
  EXPECT_EQ(DeleteFileMaskListArc(&list), 1);  // starts from status 0
  EXPECT_EQ(GetArchiveStatus(), status::volumeNoDelete);
  DoneFileMaskList(&list);
}

// The flag is set by hand, so no archive with newer entries is needed. The list holds no mask,
// which shows that the refusal does not depend on what is selected.
TEST_F(Exports, NewerEntriesRefuseChanges) {
  InitArcFile(FixturePath("lit20.rar").c_str());
  context.needsNewer = 1;  // as a listing leaves it
  FileMaskList list;
  InitFileMaskList(&list);
  EXPECT_EQ(CompressFileMaskListArc(&list), 1);
  EXPECT_EQ(GetArchiveStatus(), status::needsNewerVersion);
  EXPECT_EQ(DeleteFileMaskListArc(&list), 1);
  EXPECT_EQ(GetArchiveStatus(), status::needsNewerVersion);
}

// Changing a solid archive means packing it again, so the settings must suit the archive and not
// what the host chose last. A version 20 archive gets format 5 and its own dictionary of 256 KB,
// while 0 and 2048 lead to 64. A version 15 archive gets format 4 and its dictionary setting is
// left alone.
TEST_F(Exports, SolidRoutingTakesTheArchivesDictionary) {
  struct Case {
    int32_t version;
    int32_t dictionary;
    int32_t format;
    int32_t expectedDictionary;
  };
  const Case cases[] = {{20, 0, 5, 64}, {20, 256, 5, 256}, {20, 2048, 5, 64}, {15, 0, 4, 333}};
  for (const Case& c : cases) {
    InitArcFile(FixturePath("lit20.rar").c_str());
    // These values replace what opening the fixture found, so one file can play the part of four
    // archives.
    context.solidArchive = 1;
    context.archiveVersion = c.version;
    context.archiveDictionary = c.dictionary;
    // 333 marks an untouched setting: it comes back only in the version 15 case.
    context.compression.dictionarySize = 333;
    FileMaskList list;
    InitFileMaskList(&list);
    DeleteFileMaskListArc(&list);
    EXPECT_EQ(context.compression.archiveFormat, c.format);
    EXPECT_EQ(context.compression.dictionarySize, c.expectedDictionary);
    EXPECT_NE(context.tempPath[0], '\0');
    size_t n = strlen(context.tempPath);
    EXPECT_EQ(context.tempPath[n - 1], '\\');
  }
}

TEST_F(Exports, PathsAndPassword) {
  SetOutputPath("C:\\OUT");
  EXPECT_STREQ(context.outputPath, "C:\\OUT\\");
  SetOutputPath("C:\\OUT\\");
  EXPECT_STREQ(context.outputPath, "C:\\OUT\\");
  SetOutputPath("");
  // An empty output path still gets its backslash, whereas an empty input path stays empty.
  EXPECT_STREQ(context.outputPath, "\\");
  SetRelativePath("rel\\dir");
  EXPECT_STREQ(context.relativePath, "rel\\dir");
  SetCryptKey("pw");
  EXPECT_EQ(context.encryptionFlag, 1);
  SetCryptKey("");
  EXPECT_EQ(context.encryptionFlag, 0);
  // The empty key only switches the flag off; the earlier password remains in the buffer.
  EXPECT_STREQ(context.writePassword, "pw");
}

// Entry names are appended to the input path, so every directory ends in a
// separator, short ones too; a drive root keeps its single backslash.
TEST_F(Exports, InputPathJoinsEntryNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\IN", "C:\\IN\\"}, {"C:\\", "C:\\"},   {"C:\\IN\\", "C:\\IN\\"}, {"src", "src\\"},
      {"/ab", "/ab\\"},       {"a", "a\\"},        {"C:", "C:"},               {"", ""},
      {"/data/in/", "/data/in/"},
  };
  for (const auto& [given, stored] : cases) {
    SetInputPath(given);
    EXPECT_STREQ(context.inputPath, stored) << given;
    CompExtraFeatures f{};
    strcpy(f.inputPath, given);
    // Emptied so that the second check cannot pass on what SetInputPath stored. The record and the
    // direct setter must follow the same rules.
    context.inputPath[0] = '\0';
    SetCompExtraFeatures(&f);
    EXPECT_STREQ(context.inputPath, stored) << given;
  }
}

// The first record holds a value just outside the range in several fields, and each must fall back
// to its default instead of failing the call. The second holds accepted values, and the third call
// changes only the encrypt switch.
TEST_F(Exports, CompExtraFeaturesDefaultsAndRanges) {
  CompExtraFeatures f{};
  f.format = 3;
  f.dictionaryCode = 12;
  f.multimedia = 2;
  // Level 5 exists for RAR 5 archives only, so it is refused here.
  f.type = 5;
  f.solid = 7;
  SetCompExtraFeatures(&f);
  EXPECT_EQ(context.compression.archiveFormat, 5);
  EXPECT_EQ(context.compression.dictionarySize, 1024);
  EXPECT_EQ(context.compression.multimedia, 0);
  EXPECT_EQ(context.compression.compressionType, 1);
  EXPECT_EQ(context.compression.solid, 0);

  f = CompExtraFeatures{};
  f.format = 4;
  f.dictionaryCode = 3;
  f.type = 4;
  f.solid = 1;
  // Passed on without a range check, so an arbitrary value has to arrive unchanged.
  f.storePaths = 9;
  strcpy(f.password, "pw");  // encrypt 0: ignored
  strcpy(f.relativePath, "rel");
  strcpy(f.inputPath, "/data/in");
  f.selfExtracting = 1;
  SetCompExtraFeatures(&f);
  EXPECT_EQ(context.compression.archiveFormat, 4);
  EXPECT_EQ(context.compression.dictionarySize, 32);
  EXPECT_EQ(context.compression.compressionType, 4);
  EXPECT_EQ(context.compression.solid, 1);
  EXPECT_EQ(context.compression.storePaths, 9);
  EXPECT_EQ(context.compression.selfExtracting, 1);
  EXPECT_EQ(context.encryptionFlag, 0);
  EXPECT_STREQ(context.relativePath, "rel");
  EXPECT_STREQ(context.inputPath, "/data/in\\");

  // The same record with its password now switched on: the password counts only together with a
  // positive encrypt value.
  f.encrypt = 1;
  SetCompExtraFeatures(&f);
  EXPECT_EQ(context.encryptionFlag, 1);
  EXPECT_EQ(context.cipherVersion, 1);
  EXPECT_STREQ(context.writePassword, "pw");
}

TEST_F(Exports, DictionaryAndVolumeCodes) {
  // The dictionary the settings take; a code outside 3..11 leaves the default, 1024 KB.
  const int32_t dictionaries[][2] = {{2, 1024}, {3, 32}, {4, 64}, {8, 1024}, {11, 8192}, {12, 1024}};
  // The rows sit on both sides of the range: 2 and 12 fall outside it, 3 and 11 are its ends. Code
  // 8 happens to equal the default.
  for (const auto& d : dictionaries) {
    CompExtraFeatures f{};
    f.dictionaryCode = d[0];
    SetCompExtraFeatures(&f);
    EXPECT_EQ(context.compression.dictionarySize, d[1]) << d[0];
  }
  // RAR 5 archives: codes to 1 GB, 32 MB without one, and a fifth level.
  const int32_t rar5[][4] = {{0, 32768, 5, 5}, {12, 16384, 4, 4}, {18, 1 << 20, 6, 1}, {19, 32768, 0, 0}};
  // The columns are code, expected KB, level asked for and expected level. Code 18 is 1 << 20 KB,
  // which is 1 GB; code 19 is one too far and gives 32768 KB. Level 6 falls back to 1, while 0 is
  // a valid choice.
  for (const auto& d : rar5) {
    CompExtraFeatures f{};
    f.format = 6;
    f.dictionaryCode = d[0];
    f.type = d[2];
    SetCompExtraFeatures(&f);
    EXPECT_EQ(context.compression.archiveFormat, 6);
    EXPECT_EQ(context.compression.dictionarySize, d[1]) << d[0];
    EXPECT_EQ(context.compression.compressionType, d[3]) << d[2];
  }
  // Both ends of the table, one code between them, and values outside 1 to 13 that pass through as
  // byte counts.
  EXPECT_EQ(VolumeSizeFromCode(1), 362496);
  EXPECT_EQ(VolumeSizeFromCode(4), 1457664);
  EXPECT_EQ(VolumeSizeFromCode(13), 723517440);
  EXPECT_EQ(VolumeSizeFromCode(100000), 100000);
  EXPECT_EQ(VolumeSizeFromCode(0), 0);

  CompExtraFeatures f{};
  // The number is stored low byte first, so setting this one byte of a zeroed block makes the code
  // 4.
  f.sfxSettings[kSfxVolumeSizeOffset] = 4;
  f.sfxSettings[100] = 0xAB;
  SetCompExtraFeatures(&f);
  int32_t volume;
  memcpy(&volume, context.compression.sfxSettings + kSfxVolumeSizeOffset, 4);
  EXPECT_EQ(volume, 1457664);
  // Only the volume size is converted; the rest of the block must pass through as given.
  EXPECT_EQ(context.compression.sfxSettings[100], 0xAB);
}

// The record is copied whole, so a second one that is zeroed puts pathsMode back to 0. Paths
// follow another rule: an empty one does not erase the path set before.
TEST_F(Exports, DecompExtraFeaturesCopiesAndAppliesPaths) {
  DecompExtraFeatures f{};
  f.pathsMode = 1;
  strcpy(f.outputPath, "/dest");
  strcpy(f.relativePath, "base");
  SetDecompExtraFeatures(&f);
  EXPECT_EQ(context.decompression.pathsMode, 1);
  EXPECT_STREQ(context.outputPath, "/dest\\");
  EXPECT_STREQ(context.relativePath, "base");
  // Empty paths leave the earlier ones.
  SetDecompExtraFeatures(&(f = DecompExtraFeatures{}));
  EXPECT_STREQ(context.outputPath, "/dest\\");
  EXPECT_EQ(context.decompression.pathsMode, 0);
}

TEST_F(Exports, CallbacksAreCalledWithTheirHostValue) {
  int calls = 0;
  TempDir dir;
  // Comes before the registration, since opening an archive clears the callbacks' host values.
  CreateArcFile((dir / "new.rar").c_str());
  SetSetProgressProc(reinterpret_cast<HostValue>(&calls), CountingProgress);
  // Calls the stored pair directly, so the count rises only if procedure and host value were kept
  // together.
  context.callbacks.progress.proc(context.callbacks.progress.host, 10, 20);
  EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// The host's strings are in its code page (1252 in a Windows test program,
// UTF-8 on POSIX): a name crosses in once as the plug-in's own and out again
// in the host's form, on disk and in the list alike.
TEST(HostStrings, NamesCrossTheExportsInTheHostsCodePage) {
  // This test does not use the Exports fixture, so it has to reset the shared context itself, here
  // and at its end.
  DoneArcFile();
  TempDir dir;
  const std::string name = testing_support::Ansi("caf\xC3\xA9.txt");
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the e of "e.rar" would become part of \x9F.
  const std::string archive = dir / testing_support::Ansi("gr\xC3\xBC\xC3\x9F" "e.rar");
  std::filesystem::create_directories(dir / "in");
  testing_support::WriteFileText(dir / "in" + "/" + name, "latin");
  CreateArcFile(archive.c_str());
  ASSERT_EQ(GetArchiveStatus(), 0);
  CompExtraFeatures features;
  memset(&features, 0, sizeof features);
  features.format = 5;
  features.dictionaryCode = 6;
  features.type = 1;
  const std::string input = dir / "in";
  // One byte less than the field, which was zeroed before, so a terminator remains even after a
  // cut.
  strncpy(features.inputPath, input.c_str(), sizeof features.inputPath - 1);
  SetCompExtraFeatures(&features);
  FileMaskList masks;
  InitFileMaskList(&masks);
  AppendFileMask((input + "/" + name).c_str(), &masks);
  CompressFileMaskListArc(&masks);
  EXPECT_EQ(GetArchiveStatus(), 0);
  DoneFileMaskList(&masks);
  // The context is emptied before the archive is opened again, so the name checked below has to
  // come from the file on disk.
  DoneArcFile();
  ASSERT_TRUE(testing_support::FileExists(archive));

  InitArcFile(archive.c_str());
  ASSERT_EQ(GetArchiveStatus(), 0);
  FileMaskList all;
  InitFileMaskList(&all);
  AppendFileMask("*.*", &all);
  ArcFileList list;
  InitArcFileList(&list);
  BuildArcFileList(&list, &all);
  ASSERT_EQ(GetArchiveStatus(), 0);
  // An assertion, because the next check reads through this pointer.
  ASSERT_NE(list.head, nullptr);
  // The name alone is expected: the input directory was part of the mask but is not stored with
  // the entry.
  EXPECT_EQ(std::string(list.head->entryName), name);
  DoneArcFileList(&list);
  DoneFileMaskList(&all);
  DoneArcFile();
}

}  // namespace
