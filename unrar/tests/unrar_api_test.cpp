// The reading library through its call interface: the shared fixtures,
// hand-made RAR 2.0 archives (also checked by the independent readers),
// passwords, volumes, solid chains and damaged input.
#include "unrar/unrar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/os_file.h"
#include "testing/rar20_test_writer.h"

namespace {

using rar20_test::Bytes;
using rar20_test::Entry;
using rar20_test::StreamWriter;
using testing_support::FixturePath;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// What one entry gave: the fields copied out of its header, and what RARProcessFile returned for
// it. The -1 in result lies outside the codes that IsResultCode accepts, so an entry whose result
// was not filled in can't pass for a success.
struct Seen {
  std::string name;
  uint64_t unpSize = 0;
  uint32_t crc = 0;
  unsigned unpVer = 0;
  unsigned flags = 0;
  int result = -1;
};

// openResult is filled in even when the open fails; endResult then stays -1, since no header was
// read. Otherwise endResult is the code that ended the header loop, ERAR_END_ARCHIVE for an
// archive read to its end.
struct Walked {
  int openResult = -1;
  int endResult = -1;
  std::vector<Seen> entries;
  std::string comment;
  std::vector<std::string> log;  // callback messages, in order
};

// password is handed to the library before the first header is read, while callbackPassword is
// only given out when the library asks with UCM_NEEDPASSWORD. Both are borrowed pointers and must
// live as long as the Walk call.
struct Options {
  unsigned openMode = RAR_OM_EXTRACT;
  int operation = RAR_TEST;
  const char* password = nullptr;
  std::string destDir;              // for RAR_EXTRACT
  const char* callbackPassword = nullptr;
  std::string volumeAnswer;         // written into the name buffer when asked
  bool stopOnData = false;
  // May be shorter than the archive: entries past its end use operation. With {RAR_SKIP, RAR_TEST}
  // on three entries, the third is tested under the default.
  std::vector<int> perEntryOperation;  // overrides operation by index
};

// Lives on Walk's stack while the archive handle holds its address, so Walk has to close the
// handle before it returns.
struct CallbackState {
  const Options* options;
  Walked* run;
  bool volumeAnswered = false;
};

// Answers for the caller: 0 lets the library go on, -1 refuses or stops. Volume changes and
// password requests go into the log in the order they come; data blocks aren't logged, as their
// number depends on how the library cuts its output.
int UNRAR_CALL Callback(unsigned msg, RAR_LPARAM user, RAR_LPARAM p1, RAR_LPARAM p2) {
  auto* s = reinterpret_cast<CallbackState*>(user);
  switch (msg) {
    case UCM_CHANGEVOLUME: {
      char* name = reinterpret_cast<char*>(p1);
      // Only the part after the last slash is logged, so that the expected logs hold in whatever
      // temporary directory the test runs.
      s->run->log.push_back((p2 == RAR_VOL_ASK ? "ask " : "next ") +
                            std::string(std::strrchr(name, '/') ? std::strrchr(name, '/') + 1 : name));
      if (p2 == RAR_VOL_ASK) {
        // With no answer set, or on a second request, the caller refuses. A library that can't
        // open the named volume and asks again thus ends with an error and doesn't loop on the
        // same answer.
        if (s->options->volumeAnswer.empty() || s->volumeAnswered) return -1;
        s->volumeAnswered = true;  // once: the set goes on from that name
        std::strcpy(name, s->options->volumeAnswer.c_str());
      }
      return 0;
    }
    case UCM_PROCESSDATA:
      return s->options->stopOnData ? -1 : 0;
    case UCM_NEEDPASSWORD:
      s->run->log.push_back("password");
      if (!s->options->callbackPassword) return -1;
      // p2 is the size of the password buffer. For the short passwords used here strncpy fills the
      // rest with zeros, which also terminates the string.
      std::strncpy(reinterpret_cast<char*>(p1), s->options->callbackPassword,
                   static_cast<size_t>(p2) - 1);
      return 0;
  }
  return 0;
}

// Runs a whole session: open, register the callback, set the password, then read a header and
// process its entry until a header read returns something other than success. A failed entry
// doesn't end the loop, so later entries still get their own result, and a solid chain can be
// checked entry by entry.
Walked Walk(const std::string& path, const Options& o = {}) {
  Walked run;
  char comment[256] = {};
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = o.openMode;
  open.CmtBuf = comment;
  open.CmtBufSize = sizeof comment;
  void* h = RAROpenArchive(&open);
  run.openResult = static_cast<int>(open.OpenResult);
  // There is no handle to close on this path; the caller sees the reason in openResult, with
  // entries empty and endResult still -1.
  if (!h) return run;
  // Only a comment that was read whole is taken. One too long for the 256 bytes leaves run.comment
  // empty, just as an archive without a comment does.
  if (open.CmtState == RAR_CMT_READ) run.comment = comment;
  CallbackState state{&o, &run, false};
  RARSetCallback(h, Callback, reinterpret_cast<RAR_LPARAM>(&state));
  // Has to come before the first header read: with enciphered headers even the entry names depend
  // on it.
  if (o.password) RARSetPassword(h, o.password);
  // On the heap because the structure carries several name buffers. It starts out zeroed, so
  // CmtBuf is null and no entry comments are requested here.
  auto header = std::make_unique<RARHeaderDataEx>();
  int rc;
  while ((rc = RARReadHeaderEx(h, header.get())) == ERAR_SUCCESS) {
    Seen e;
    e.name = header->FileName;
    // Widened before the shift: shifting a 32-bit value by 32 is undefined. A high half of 1 and a
    // low half of 0 give 4294967296.
    e.unpSize = uint64_t{header->UnpSizeHigh} << 32 | header->UnpSize;
    e.crc = header->FileCRC;
    e.unpVer = header->UnpVer;
    e.flags = header->Flags;
    const size_t index = run.entries.size();
    const int op = index < o.perEntryOperation.size() ? o.perEntryOperation[index] : o.operation;
    e.result = RARProcessFile(h, op, o.destDir.empty() ? nullptr : o.destDir.c_str(), nullptr);
    run.entries.push_back(e);
    // A bound for damaged input that keeps producing headers. Leaving this way keeps rc at
    // ERAR_SUCCESS, so endResult then tells a cut-off walk from one that reached the end.
    if (run.entries.size() > 10000) break;
  }
  // A header read that fails is how damage between entries shows up; the entries before it remain
  // in the list with their results.
  run.endResult = rc;
  EXPECT_EQ(RARCloseArchive(h), ERAR_SUCCESS);
  return run;
}

// Returns the path so that the call can be nested inside Walk. Tests that write the same name
// repeatedly rely on the former contents being replaced.
std::string Write(const TempDir& dir, const std::string& name, const Bytes& data) {
  const std::string path = dir / name;
  WriteFileBytes(path, data);
  return path;
}

Bytes Text(size_t size, uint32_t seed) { return testing_support::TextBytes(size, seed); }

// ---------------------------------------------------------------------------
// The shared fixtures

struct FixtureEntry {
  const char* name;
  uint64_t size;
  uint32_t crc;     // of the whole unpacked file
  unsigned unpVer;
  int result;       // of testing it
};

// One fixture and what must be found in it. For a volume set, file names the first volume only;
// the walk finds the others beside it. The entries stand in archive order, because the tests
// compare them by index.
struct FixtureCase {
  const char* file;
  const char* password;
  std::vector<FixtureEntry> entries;
};

// Built once, on first use, and shared by reference. A row added here is listed, tested,
// extracted, truncated and, up to 8192 bytes, also run with flipped bytes, so its size affects how
// long the damage tests take.
const std::vector<FixtureCase>& Fixtures() {
  static const std::vector<FixtureCase> cases = {
      {"lit20.rar", nullptr, {{"fox.txt", 900, 0xb0664ae6, 20, ERAR_SUCCESS}}},
      {"rar15-comment.rar", nullptr,
       {{"FILE1.TXT", 7, 0xe27f07a9, 15, ERAR_SUCCESS}, {"FILE2.TXT", 8, 0x3c4306f7, 15, ERAR_SUCCESS}}},
      {"rar202-comment-psw.rar", "password",
       {{"FILE1.TXT", 7, 0x7a197dba, 20, ERAR_SUCCESS}, {"FILE2.TXT", 7, 0x785fc3e3, 20, ERAR_SUCCESS}}},
      {"rar2-unix-owner.rar", nullptr, {{"file.txt", 4, 0x7e3265a8, 20, ERAR_SUCCESS}}},
      // A RAR 2.9 solid stream, its second entry continuing the first's.
      {"rar3-solid.rar", nullptr,
       {{"stest1.txt", 2048, 0xc5b7e6a2, 29, ERAR_SUCCESS},
        {"stest2.txt", 2048, 0xc5b7e6a2, 29, ERAR_SUCCESS}}},
      {"seektest.rar", nullptr,
       {{"stest1.txt", 2048, 0xc5b7e6a2, 29, ERAR_SUCCESS},
        {"stest2.txt", 2048, 0xc5b7e6a2, 20, ERAR_SUCCESS}}},
      {"rar3-vols.part1.rar", nullptr,
       {{"vols\\bigfile.txt", 205000, 0x509ad74c, 20, ERAR_SUCCESS},
        {"vols\\smallfile.txt", 2050, 0xd08a1f86, 20, ERAR_SUCCESS}}},
  };
  return cases;
}

TEST(UnrarFixtures, ListAndTestEveryEntry) {
  for (const FixtureCase& c : Fixtures()) {
    SCOPED_TRACE(c.file);
    Options o;
    o.password = c.password;
    const Walked run = Walk(FixturePath(c.file), o);
    ASSERT_EQ(run.openResult, ERAR_SUCCESS);
    EXPECT_EQ(run.endResult, ERAR_END_ARCHIVE);
    // Fatal, because the loop below indexes run.entries by the expected count.
    ASSERT_EQ(run.entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); i++) {
      SCOPED_TRACE(c.entries[i].name);
      EXPECT_EQ(run.entries[i].name, c.entries[i].name);
      EXPECT_EQ(run.entries[i].unpSize, c.entries[i].size);
      EXPECT_EQ(run.entries[i].unpVer, c.entries[i].unpVer);
      EXPECT_EQ(run.entries[i].result, c.entries[i].result);
    }
  }
}

// Checks the bytes on disk with a CRC computed by the test code, so a library that wrongly
// reported success would still be caught. Each fixture gets its own directory: FILE1.TXT occurs in
// two of them, and a file left by one must not satisfy the other.
TEST(UnrarFixtures, ExtractedFilesHaveTheRecordedCrc) {
  for (const FixtureCase& c : Fixtures()) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Options o;
    o.password = c.password;
    o.operation = RAR_EXTRACT;
    o.destDir = dir.path();
    const Walked run = Walk(FixturePath(c.file), o);
    ASSERT_EQ(run.entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); i++) {
      std::string rel = c.entries[i].name;
      // Headers store the path with backslashes while extraction creates directories:
      // "vols\\bigfile.txt" is looked for at vols/bigfile.txt.
      for (char& ch : rel)
        if (ch == '\\') ch = '/';
      const bool expected = c.entries[i].result == ERAR_SUCCESS;
      EXPECT_EQ(run.entries[i].result, c.entries[i].result) << rel;
      ASSERT_EQ(testing_support::FileExists(dir / rel), expected) << rel;
      if (expected) {
        const Bytes data = ReadFileBytes(dir / rel);
        EXPECT_EQ(data.size(), c.entries[i].size) << rel;
        EXPECT_EQ(rar20_test::Crc32(data), c.entries[i].crc) << rel;
      }
    }
  }
}


// Headers and comments of the encrypted fixture read without the cipher.
TEST(UnrarFixtures, EncryptedEntriesAreListed) {
  Options o;
  o.openMode = RAR_OM_LIST;
  o.operation = RAR_SKIP;
  const Walked run = Walk(FixturePath("rar202-comment-psw.rar"), o);
  ASSERT_EQ(run.entries.size(), 2u);
  EXPECT_EQ(run.entries[0].name, "FILE1.TXT");
  // The flag is masked out before comparing, so other bits in the header's flags don't matter. The
  // braces turn the constant into unsigned, giving both sides of the comparison the same type.
  EXPECT_EQ(run.entries[0].flags & RHDF_ENCRYPTED, unsigned{RHDF_ENCRYPTED});
  EXPECT_EQ(run.entries[1].crc, 0x785fc3e3u);
}

// The volume set's headers carry extended times: here the modification
// time is flagged one second past its DOS time (which counts in steps of 2).
TEST(UnrarFixtures, ExtendedTimesAreReported) {
  const std::string path = FixturePath("rar3-vols.part3.rar");
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OM_LIST;
  void* h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  auto header = std::make_unique<RARHeaderDataEx>();
  ASSERT_EQ(RARReadHeaderEx(h, header.get()), ERAR_SUCCESS);  // bigfile's last part
  // The third volume begins with the tail of bigfile.txt. It has to be passed over before the next
  // header, the one this test is about, can be read.
  ASSERT_EQ(RARProcessFile(h, RAR_SKIP, nullptr, nullptr), ERAR_SUCCESS);
  ASSERT_EQ(RARReadHeaderEx(h, header.get()), ERAR_SUCCESS);
  EXPECT_STREQ(header->FileName, "vols\\smallfile.txt");
  const uint64_t mtime = uint64_t{header->MtimeHigh} << 32 | header->MtimeLow;
  int64_t dosSeconds = 0;
  ASSERT_TRUE(unrar::OsDosTimeToUnix(header->FileTime, dosSeconds));
  // The header's time counts 100 ns steps since 1601, hence the 11644473600 seconds between 1601
  // and 1970 and the factor of ten million. A DOS time ending in second 4 must be reported as
  // second 5.
  EXPECT_EQ(mtime, static_cast<uint64_t>(dosSeconds + 11644473600LL + 1) * 10000000u);
  RARCloseArchive(h);
}

// The password may also come from the caller's callback when an entry asks for it.
TEST(UnrarFixtures, EncryptedEntriesDecipherWithAPasswordFromTheCallback) {
  Options asked;
  asked.callbackPassword = "password";
  const Walked viaCallback = Walk(FixturePath("rar202-comment-psw.rar"), asked);
  ASSERT_EQ(viaCallback.entries.size(), 2u);
  EXPECT_EQ(viaCallback.entries[0].result, ERAR_SUCCESS);
  EXPECT_EQ(viaCallback.entries[1].result, ERAR_SUCCESS);
}

// List mode still fills in flags and checksum, as both come from the header alone; the solid mark
// on the second entry must be visible without unpacking the first.
TEST(UnrarFixtures, ListModeReportsHeadersWithoutDecoding) {
  Options o;
  o.openMode = RAR_OM_LIST;
  o.operation = RAR_SKIP;
  const Walked run = Walk(FixturePath("rar3-solid.rar"), o);
  ASSERT_EQ(run.entries.size(), 2u);
  EXPECT_EQ(run.entries[0].result, ERAR_SUCCESS);
  EXPECT_EQ(run.entries[1].flags & RHDF_SOLID, unsigned{RHDF_SOLID});
  EXPECT_EQ(run.entries[0].crc, 0xc5b7e6a2u);
}

TEST(UnrarFixtures, OldStyleCommentsAreRead) {
  EXPECT_EQ(Walk(FixturePath("rar15-comment.rar")).comment, "RARcomment -----");
  EXPECT_EQ(Walk(FixturePath("rar202-comment-psw.rar")).comment, "RARcomment");

  // Entry comments, into the caller's buffer; a short buffer says so.
  const std::string path = FixturePath("rar15-comment.rar");
  // OpenMode is left at zero, which is list mode: comments must be readable without opening for
  // extraction.
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  void* h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  auto header = std::make_unique<RARHeaderDataEx>();
  char buffer[64];
  header->CmtBuf = buffer;
  header->CmtBufSize = sizeof buffer;
  ASSERT_EQ(RARReadHeaderEx(h, header.get()), ERAR_SUCCESS);
  EXPECT_EQ(header->CmtState, unsigned{RAR_CMT_READ});
  EXPECT_STREQ(buffer, "file1comment -----");
  // Five bytes have room for four characters and the terminating zero, so a cut comment is still a
  // valid string: "file".
  header->CmtBufSize = 5;
  ASSERT_EQ(RARReadHeaderEx(h, header.get()), ERAR_SUCCESS);
  EXPECT_EQ(header->CmtState, unsigned{RAR_CMT_SMALL_BUF});
  EXPECT_STREQ(buffer, "file");
  RARCloseArchive(h);
}

TEST(UnrarFixtures, WrongOrMissingPassword) {
  Options wrong;
  // Differs from the right password only in the case of its first letter. The wrong key shows only
  // in the data it produces, so the expected code is ERAR_BAD_DATA and not ERAR_BAD_PASSWORD.
  wrong.password = "Password";
  const Walked bad = Walk(FixturePath("rar202-comment-psw.rar"), wrong);
  ASSERT_EQ(bad.entries.size(), 2u);
  EXPECT_EQ(bad.entries[0].result, ERAR_BAD_DATA);

  const Walked none = Walk(FixturePath("rar202-comment-psw.rar"));  // callback gives nothing
  ASSERT_EQ(none.entries.size(), 2u);
  EXPECT_EQ(none.entries[0].result, ERAR_MISSING_PASSWORD);
  EXPECT_EQ(none.log.front(), "password");

  // A password from the callback is asked for once and kept.
  Options asked;
  asked.callbackPassword = "not it";
  const Walked viaCallback = Walk(FixturePath("rar202-comment-psw.rar"), asked);
  ASSERT_EQ(viaCallback.entries.size(), 2u);
  // Both entries are encrypted, yet the log holds a single request. The second entry failing too
  // shows that the kept password was applied to it without asking again.
  EXPECT_EQ(viaCallback.log, std::vector<std::string>{"password"});
  EXPECT_EQ(viaCallback.entries[0].result, ERAR_BAD_DATA);
  EXPECT_EQ(viaCallback.entries[1].result, ERAR_BAD_DATA);
}

TEST(UnrarFixtures, VolumeSetIsFollowedAndAMissingVolumeAskedFor) {
  // The set is copied into a directory of its own, because the test moves volumes away and must
  // leave the shared fixtures alone.
  TempDir dir;
  for (const char* part : {"rar3-vols.part1.rar", "rar3-vols.part2.rar", "rar3-vols.part3.rar"})
    Write(dir, part, ReadFileBytes(FixturePath(part)));
  const Walked plain = Walk(dir / "rar3-vols.part1.rar");
  EXPECT_EQ(plain.log, (std::vector<std::string>{"next rar3-vols.part2.rar", "next rar3-vols.part3.rar"}));

  // The second volume moved away: the caller is asked and names it.
  // The later volumes moved away: the caller is asked once, names the new
  // place, and the set goes on from there.
  ASSERT_TRUE(unrar::OsMakeDirectories(dir / "moved"));
  for (const char* part : {"rar3-vols.part2.rar", "rar3-vols.part3.rar"})
    std::rename((dir / part).c_str(), (dir / ("moved/" + std::string(part))).c_str());
  Options o;
  o.volumeAnswer = dir / "moved/rar3-vols.part2.rar";
  const Walked moved = Walk(dir / "rar3-vols.part1.rar", o);
  ASSERT_EQ(moved.entries.size(), 2u);
  EXPECT_EQ(moved.entries[0].result, ERAR_SUCCESS);
  EXPECT_EQ(moved.entries[1].result, ERAR_SUCCESS);
  ASSERT_EQ(moved.log.size(), 3u);
  // The request carries the name where the volume was expected; the notice after it comes once the
  // answered name is in use. The third volume is then found beside the second in "moved" without
  // another request, which matters because Callback would refuse one.
  EXPECT_EQ(moved.log[0], "ask rar3-vols.part2.rar");
  EXPECT_EQ(moved.log[1], "next rar3-vols.part2.rar");
  EXPECT_EQ(moved.log[2], "next rar3-vols.part3.rar");

  // Nobody answers: the entry fails with an open error, nothing crashes.
  const Walked refused = Walk(dir / "rar3-vols.part1.rar");
  ASSERT_FALSE(refused.entries.empty());
  EXPECT_EQ(refused.entries[0].result, ERAR_EOPEN);
}

// Declared ahead because the volume test below needs it. The unpacked bytes are appended to
// content, so the caller must pass it in empty.
Bytes MixedStream(Bytes& content);

// The legacy procedures are called beside the callback.
uint64_t legacyDataBytes = 0;
// These procedures receive no user pointer, unlike Callback, so what they see has to go into
// namespace variables. The test clears both first, or a repeated run in one process would add to
// the old values.
std::vector<std::string> legacyVolumes;
// The return convention differs from Callback's: here a nonzero value means go on, and 0 would
// cancel the operation.
int UNRAR_CALL LegacyData(unsigned char*, int size) {
  legacyDataBytes += static_cast<uint64_t>(size);
  return 1;
}
int UNRAR_CALL LegacyVolume(char* name, int mode) {
  legacyVolumes.push_back(std::string(mode == RAR_VOL_NOTIFY ? "next " : "ask ") +
                          (std::strrchr(name, '/') ? std::strrchr(name, '/') + 1 : name));
  return 1;
}

TEST(UnrarFixtures, LegacyProceduresAreCalled) {
  legacyDataBytes = 0;
  legacyVolumes.clear();
  const std::string path = FixturePath("rar3-vols.part1.rar");
  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  // No callback is registered on this handle, so the notices and data can only arrive through the
  // two procedures.
  RARSetProcessDataProc(h, LegacyData);
  RARSetChangeVolProc(h, LegacyVolume);
  auto header = std::make_unique<RARHeaderDataEx>();
  while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS)
    EXPECT_EQ(RARProcessFile(h, RAR_TEST, nullptr, nullptr), ERAR_SUCCESS);
  RARCloseArchive(h);
  // The sum over all volumes must equal the unpacked sizes, 207050 bytes, so each byte is
  // delivered exactly once, also where an entry crosses from one volume to the next.
  EXPECT_EQ(legacyDataBytes, 205000u + 2050u);
  EXPECT_EQ(legacyVolumes,
            (std::vector<std::string>{"next rar3-vols.part2.rar", "next rar3-vols.part3.rar"}));
}

// A compressed entry split over an old-style set (name.rar, name.r00,
// name.r01): the parts' data concatenate into one bit stream.
TEST(UnrarVolumes, CompressedEntrySplitOverOldStyleNames) {
  TempDir dir;
  Entry whole;
  whole.name = "split.txt";
  whole.packed = MixedStream(whole.content);
  Entry after;
  after.name = "after.txt";
  after.content = Text(500, 4);
  after.packed = after.content;
  after.method = 0x30;
  // The cuts fall at thirds of the byte count with no regard to symbols, so a code may begin in
  // one volume and end in the next. The decoder must carry its bit position over the boundary.
  const size_t cut1 = whole.packed.size() / 3, cut2 = 2 * whole.packed.size() / 3;
  const char* names[] = {"set.rar", "set.r00", "set.r01"};
  const size_t bounds[] = {0, cut1, cut2, whole.packed.size()};
  for (int v = 0; v < 3; v++) {
    // Each part copies the whole entry and replaces only the packed bytes, so all of them keep the
    // name and content of the complete file.
    Entry part = whole;
    part.packed.assign(whole.packed.begin() + static_cast<ptrdiff_t>(bounds[v]),
                       whole.packed.begin() + static_cast<ptrdiff_t>(bounds[v + 1]));
    // Bit 0x0001 says the entry continues from the previous volume, 0x0002 that it goes on in the
    // next. The three parts get 2, 3 and 1.
    part.flags = static_cast<uint16_t>((v > 0 ? 0x0001 : 0) | (v < 2 ? 0x0002 : 0));
    if (v < 2) {  // earlier parts carry their own bytes' CRC
      part.useCrcOverride = true;
      part.crcOverride = rar20_test::Crc32(part.packed);
    }
    std::vector<Entry> entries = {part};
    // An entry behind the split one shows that the walk goes on properly in the last volume.
    if (v == 2) entries.push_back(after);
    // 0x0001 marks a volume and 0x0100 the first of the set. The bit for "partN" names, 0x0010, is
    // left clear, which is what leads the reader from set.rar to set.r00.
    Write(dir, names[v], rar20_test::BuildArchive(entries, v == 0 ? 0x0001 | 0x0100 : 0x0001));
  }
  Options o;
  o.operation = RAR_EXTRACT;
  o.destDir = dir / "out";
  const Walked run = Walk(dir / "set.rar", o);
  ASSERT_EQ(run.entries.size(), 2u);
  EXPECT_EQ(run.entries[0].result, ERAR_SUCCESS);
  EXPECT_EQ(run.entries[1].result, ERAR_SUCCESS);
  EXPECT_EQ(run.log, (std::vector<std::string>{"next set.r00", "next set.r01"}));
  EXPECT_EQ(ReadFileBytes(dir / "out/split.txt"), whole.content);
  EXPECT_EQ(ReadFileBytes(dir / "out/after.txt"), after.content);

  // Listing passes over the parts without decoding.
  Options list;
  list.openMode = RAR_OM_LIST;
  list.operation = RAR_SKIP;
  const Walked listed = Walk(dir / "set.rar", list);
  // The split entry has a header in each of three volumes but must be reported once, with
  // after.txt as the second entry.
  ASSERT_EQ(listed.entries.size(), 2u);
  EXPECT_EQ(listed.entries[1].name, "after.txt");
}

// ---------------------------------------------------------------------------
// Hand-made RAR 2.0 data

// Literals, new-distance matches, short matches, repeats of the last match
// and of older distances, a table switch in the middle.
Bytes MixedStream(Bytes& content) {
  StreamWriter w;
  w.LzTables();
  const std::string text = "abcdefghij0123456789";
  for (char c : text) {
    w.Literal(static_cast<uint8_t>(c));
    content.push_back(static_cast<uint8_t>(c));
  }
  auto copy = [&](uint32_t length, uint32_t distance) {
    // Copies one byte at a time on purpose: source and target may overlap, and with distance 1
    // each copied byte is the source of the next.
    for (uint32_t i = 0; i < length; i++) content.push_back(content[content.size() - distance]);
  };
  w.Match(10, 20);          // abcdefghij
  copy(10, 20);
  // Repeats length and distance, not the text: at position 30, twenty back is position 10, so this
  // one yields "0123456789".
  w.RepeatLast();           // the same again
  copy(10, 20);
  w.ShortMatch(5);
  copy(2, 5);
  // Old distances count from the newest, starting at 1. The short match left 5 as the newest, so
  // index 2 reaches the 20 behind it.
  w.RepeatDistance(2, 7, 20);  // the distance before the short one
  copy(7, 20);
  // Tells the decoder that tables follow in place of more items. Output so far stays reachable:
  // the items after the switch copy bytes written before it.
  w.NewTablesSymbol();
  w.LzTables(true);            // same lengths, sent as differences
  w.Match(40, 1);              // a run of the last byte
  copy(40, 1);
  w.Literal('!');
  content.push_back('!');
  w.Match(255, 47);
  copy(255, 47);
  // 8300 literals put a distance beyond 8192 within reach, the point from which a match gains an
  // implied byte. That makes 259 possible, one more than the longest coded length of 258.
  for (uint8_t b : Text(8300, 9)) {
    w.Literal(b);
    content.push_back(b);
  }
  w.Match(259, 8300);  // the longest length code; the distance adds one to it
  copy(259, 8300);
  // Index 1 is the distance just used. At 8300 both the limit at 256 and the one at 8192 count, so
  // two of the 100 bytes are implied.
  w.RepeatDistance(1, 100, 8300);  // repeats add one more above 256
  copy(100, 8300);
  return w.Finish();
}

TEST(UnrarRar20, MixedSymbolsDecodeAndTheIndependentReadersAgree) {
  TempDir dir;
  Entry e;
  e.name = "mixed.txt";
  e.packed = MixedStream(e.content);
  const std::string arc = Write(dir, "mixed.rar", rar20_test::BuildArchive({e}));
  const Walked run = Walk(arc);
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].result, ERAR_SUCCESS);

  testing_support::WriteFileBytes(dir / "expected/mixed.txt", e.content);
  // The writer and the library could share a mistake about the format and still agree with each
  // other. The independent readers compare the same archive with the files under "expected", which
  // must carry the entry names.
  const auto oracle = testing_support::OracleVerify(arc, dir / "expected");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
}

// Encodes each byte as the residual against a predictor that is kept per channel, going round the
// channels byte by byte. The predictor state runs on across the new table; only the codes change
// there.
Bytes AudioStream(const Bytes& content, unsigned channels) {
  StreamWriter w;
  rar20_test::AudioPredictor p;
  w.AudioTables(channels);
  unsigned ch = 0;
  for (size_t i = 0; i < content.size(); i++) {
    // Symbol 256 lies outside the byte range and announces new tables. With the 3000 bytes used
    // below the switch comes at 1500, which all four channel counts divide, so channel 0 is next
    // each time.
    if (i == content.size() / 2) {  // a new audio table in the middle
      w.AudioSymbol(256);
      w.AudioTables(channels, true);
    }
    w.AudioSymbol(p.Residual(ch, content[i]));
    if (++ch == channels) ch = 0;
  }
  return w.Finish();
}

// Each channel swings around 128 by at most 96, plus its own number, so the samples stay between
// 32 and 227 and don't wrap in a byte. Neighbouring samples of a channel lie close together, which
// suits prediction.
TEST(UnrarRar20, AudioBlocksDecodeForEachChannelCount) {
  for (unsigned channels = 1; channels <= 4; channels++) {
    SCOPED_TRACE(channels);
    TempDir dir;
    Entry e;
    e.name = "sound.raw";
    // A slow wave per channel, like sampled sound.
    for (unsigned i = 0; i < 3000; i++)
      e.content.push_back(static_cast<uint8_t>(128 + 100 * ((i / channels) % 64 < 32 ? 1 : -1) *
                                                         static_cast<int>((i / channels) % 32) / 32 + i % channels));
    e.packed = AudioStream(e.content, channels);
    const std::string arc = Write(dir, "audio.rar", rar20_test::BuildArchive({e}));
    const Walked run = Walk(arc);
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].result, ERAR_SUCCESS);
    testing_support::WriteFileBytes(dir / "expected/sound.raw", e.content);
    const auto oracle = testing_support::OracleVerify(arc, dir / "expected");
    EXPECT_EQ(oracle.exitCode, 0) << oracle.output;
  }
}

// Three files in a solid chain; the second and third refer back into the
// first one's data, the third after an audio block in the second.
std::vector<Entry> SolidChain() {
  std::vector<Entry> entries(3);
  const Bytes base = Text(5000, 7);
  entries[0].name = "one.txt";
  entries[0].content = base;
  {
    StreamWriter w;
    w.LzTables();
    for (uint8_t b : base) w.Literal(b);
    entries[0].packed = w.Finish();
  }
  entries[1].name = "two.txt";
  // 0x0010 marks an entry as solid: it goes on with the window the entries before it left behind.
  entries[1].flags = 0x0010;
  {
    StreamWriter w;
    w.NewTablesSymbol();  // as a writer starts a further file of a chain
    w.LzTables();
    // The chain stands at position 5000 here, so a distance of 5000 reaches its very first byte.
    w.Match(200, 5000);   // from the start of one.txt
    entries[1].content.assign(base.begin(), base.begin() + 200);
    w.Literal('x');
    entries[1].content.push_back('x');
    entries[1].packed = w.Finish();
  }
  entries[2].name = "three.txt";
  entries[2].flags = 0x0010;
  {
    StreamWriter w;
    w.NewTablesSymbol();
    w.LzTables();
    // The first two entries made 5000 + 200 + 1 = 5201 bytes, so this distance of 4201 lands on
    // byte 1000 of one.txt. It only works if the skipped entries really passed through the window.
    w.Match(100, 5201 - 1000);  // back into one.txt
    entries[2].content.assign(base.begin() + 1000, base.begin() + 1100);
    entries[2].packed = w.Finish();
  }
  return entries;
}

TEST(UnrarRar20, SolidChainDecodesWhenEarlierEntriesAreSkipped) {
  TempDir dir;
  const std::vector<Entry> entries = SolidChain();
  // 0x0008 in the archive header marks the whole archive as solid, beside the 0x0010 on the single
  // entries.
  const std::string arc = Write(dir, "solid.rar", rar20_test::BuildArchive(entries, 0x0008));

  const Walked all = Walk(arc);
  ASSERT_EQ(all.entries.size(), 3u);
  for (const Seen& s : all.entries) EXPECT_EQ(s.result, ERAR_SUCCESS) << s.name;

  // Only the last one extracted: the skipped ones are still decoded.
  Options o;
  o.perEntryOperation = {RAR_SKIP, RAR_SKIP, RAR_EXTRACT};
  o.destDir = dir / "out";
  const Walked last = Walk(arc, o);
  ASSERT_EQ(last.entries.size(), 3u);
  EXPECT_EQ(last.entries[2].result, ERAR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(dir / "out/three.txt"), entries[2].content);
  EXPECT_FALSE(testing_support::FileExists(dir / "out/one.txt"));

  for (size_t i = 0; i < entries.size(); i++)
    testing_support::WriteFileBytes(dir / ("expected/" + entries[i].name), entries[i].content);
  const auto oracle = testing_support::OracleVerify(arc, dir / "expected");
  EXPECT_EQ(oracle.exitCode, 0) << oracle.output;

  // Opened for listing, nothing is decoded: a solid entry cannot be tested.
  Options list;
  list.openMode = RAR_OM_LIST;
  list.perEntryOperation = {RAR_SKIP, RAR_TEST};
  const Walked listed = Walk(arc, list);
  ASSERT_EQ(listed.entries.size(), 3u);
  // Entry 1 needs the output of entry 0, which list mode passed over undecoded. It must be
  // reported as bad, not unpacked against a window that lacks that data.
  EXPECT_EQ(listed.entries[1].result, ERAR_BAD_DATA);
}

// The same for RAR 2.9 data: the second entry of the solid fixture, its
// first one skipped.
TEST(UnrarRar29, SolidChainDecodesWhenEarlierEntriesAreSkipped) {
  TempDir dir;
  Options o;
  o.perEntryOperation = {RAR_SKIP, RAR_EXTRACT};
  o.destDir = dir / "out";
  const Walked last = Walk(FixturePath("rar3-solid.rar"), o);
  ASSERT_EQ(last.entries.size(), 2u);
  EXPECT_EQ(last.entries[1].result, ERAR_SUCCESS);
  // Both files of this fixture have the same checksum, so the file name and the check that
  // stest1.txt is absent are what show that the second entry was the one written.
  EXPECT_EQ(rar20_test::Crc32(ReadFileBytes(dir / "out/stest2.txt")), 0xc5b7e6a2u);
  EXPECT_FALSE(testing_support::FileExists(dir / "out/stest1.txt"));

  Options list;
  list.openMode = RAR_OM_LIST;
  list.perEntryOperation = {RAR_SKIP, RAR_TEST};
  const Walked listed = Walk(FixturePath("rar3-solid.rar"), list);
  ASSERT_EQ(listed.entries.size(), 2u);
  EXPECT_EQ(listed.entries[1].result, ERAR_BAD_DATA);
}

// Streams that no writer makes: each must end in "bad data", never a crash.
struct HostileCase {
  const char* what;
  Bytes (*make)();
  uint64_t size;
};

Bytes DistanceBeforeStart() {
  StreamWriter w;
  w.LzTables();
  w.Literal('a');
  w.Match(10, 2);  // only one byte written so far
  return w.Finish();
}
Bytes RepeatWithoutHistory() {
  StreamWriter w;
  w.LzTables();
  w.Literal('a');
  w.RepeatLast();
  return w.Finish();
}
// The third old distance is asked for after a single literal, when no match has yet put a distance
// into the history.
Bytes OldDistanceWithoutHistory() {
  StreamWriter w;
  w.LzTables();
  w.Literal('a');
  w.RepeatDistance(3, 5, 1);
  return w.Finish();
}
Bytes OversubscribedTable() {
  StreamWriter w;
  w.Bits().Put(0, 2);
  // One-bit codes come in two values, 0 and 1, so nineteen of them can't form a prefix code. The
  // decoder has to refuse the table before it uses it.
  for (int i = 0; i < 19; i++) w.Bits().Put(1, 4);  // 19 codes of one bit
  return w.Finish();
}
Bytes RunBeforeAnyLength() {
  StreamWriter w;
  w.Bits().Put(0, 2);
  // Nineteen codes of five bits fit into the 32 possible values, so this table is accepted. With
  // equal lengths each code equals its symbol's number, which is why symbol 16 can be written
  // below as the value 16 in five bits.
  for (int i = 0; i < 19; i++) w.Bits().Put(5, 4);
  w.Bits().Put(16, 5);  // "repeat the previous length" with none before it
  w.Bits().Put(0, 2);
  return w.Finish();
}
Bytes TruncatedTables() {
  StreamWriter w;
  w.LzTables();
  Bytes b = w.Finish();
  // Cuts the stream inside the table description, before the first literal could be decoded.
  b.resize(b.size() / 2);
  return b;
}
Bytes TruncatedSymbols() {
  StreamWriter w;
  w.LzTables();
  for (int i = 0; i < 100; i++) w.Literal('z');
  return w.Finish();  // the entry claims more bytes than these
}
Bytes EmptyData() { return {}; }

TEST(UnrarRar20, HostileStreamsAreBadData) {
  const HostileCase cases[] = {
      {"distance before the start", DistanceBeforeStart, 11},
      {"repeat without history", RepeatWithoutHistory, 20},
      {"old distance without history", OldDistanceWithoutHistory, 20},
      {"over-subscribed table", OversubscribedTable, 10},
      {"run before any length", RunBeforeAnyLength, 10},
      {"truncated tables", TruncatedTables, 10},
      {"truncated symbols", TruncatedSymbols, 5000},
      {"no data", EmptyData, 10},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Entry e;
    e.name = "bad.bin";
    e.packed = c.make();
    // Only the length matters here: it gives the header the claimed unpacked size, while the
    // packed bytes come from the builder.
    e.content.assign(static_cast<size_t>(c.size), 0);
    const Walked run = Walk(Write(dir, "bad.rar", rar20_test::BuildArchive({e})));
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].result, ERAR_BAD_DATA);

    // Extraction leaves no half-written file behind.
    Options o;
    o.operation = RAR_EXTRACT;
    o.destDir = dir / "out";
    // Result codes were checked above; this second run over the same archive is there for what it
    // leaves on disk.
    Walk(dir / "bad.rar", o);
    EXPECT_FALSE(testing_support::FileExists(dir / "out/bad.bin"));
  }
}

TEST(UnrarRar20, CrcMismatchIsBadData) {
  TempDir dir;
  Entry e;
  e.name = "crc.txt";
  e.packed = MixedStream(e.content);
  e.useCrcOverride = true;
  // Flipping one bit makes the recorded checksum certainly differ from the right one. The stream
  // itself is sound, so the failure can come from nothing but the comparison at the end.
  e.crcOverride = rar20_test::Crc32(e.content) ^ 1;
  const Walked run = Walk(Write(dir, "crc.rar", rar20_test::BuildArchive({e})));
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].result, ERAR_BAD_DATA);
}

TEST(UnrarRar20, DataCallbackCanStop) {
  TempDir dir;
  Entry e;
  e.name = "stop.txt";
  e.packed = MixedStream(e.content);
  Options o;
  o.stopOnData = true;
  const Walked run = Walk(Write(dir, "stop.rar", rar20_test::BuildArchive({e})), o);
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_NE(run.entries[0].result, ERAR_SUCCESS);
}

// ---------------------------------------------------------------------------
// Block structure

TEST(UnrarBlocks, StoredEntryOfAnyVersionBehindAProgramStub) {
  TempDir dir;
  Entry e;
  e.name = "dir\\stored.txt";
  e.content = Text(3000, 3);
  e.packed = e.content;
  e.method = 0x30;
  // Method 0x30 is stored data, where packed and unpacked bytes are the same. No decoder is
  // involved, so the version number must not lead to a refusal.
  e.unpVer = 29;
  // The reader has to search past these 30000 bytes for the archive signature, as with a
  // self-extracting program.
  Bytes arc(30000, 0x90);  // a program stub
  const Bytes body = rar20_test::BuildArchive({e});
  arc.insert(arc.end(), body.begin(), body.end());
  Options o;
  o.operation = RAR_EXTRACT;
  o.destDir = dir / "out";
  const Walked run = Walk(Write(dir, "sfx.exe", arc), o);
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].result, ERAR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(dir / "out/dir/stored.txt"), e.content);
}

TEST(UnrarBlocks, UnknownBlocksAreSkippedAndDamagedHeadersReported) {
  TempDir dir;
  Entry a, b;
  a.name = "a.txt";
  a.content = Text(100, 1);
  a.packed = a.content;
  a.method = 0x30;
  b = a;
  b.name = "b.txt";
  Bytes arc = rar20_test::BuildArchive({a});
  // Blocks with data (0x8000), of an unknown type and of known types that
  // carry none in our own archives, then one without data.
  for (const uint8_t type : {uint8_t{0x7C}, uint8_t{0x73}, uint8_t{0x75}, uint8_t{0x76}, uint8_t{0x79}}) {
    // Eleven bytes: checksum at 0, type at 2, flags at 3, header size at 5, and the data size at
    // 7, which is present because 0x8000 is set. The checksum covers bytes 2 to 10, so it must be
    // computed last.
    Bytes withData(11, 0);
    withData[2] = type;
    rar20_test::Put16(withData, 3, 0x8000);
    rar20_test::Put16(withData, 5, 11);
    rar20_test::Put32(withData, 7, 5);
    rar20_test::Put16(withData, 0, HeaderCrc(withData.data() + 2, 9));
    arc.insert(arc.end(), withData.begin(), withData.end());
    // The five data bytes announced in the header. A reader that skipped only the header would
    // take them for the next block and lose b.txt.
    arc.insert(arc.end(), 5, 0xEE);
  }
  Bytes plain(7, 0);
  plain[2] = 0x7D;
  rar20_test::Put16(plain, 5, 7);
  // Without 0x8000 the block is just the seven-byte base header, so the checksum covers the five
  // bytes behind it.
  rar20_test::Put16(plain, 0, HeaderCrc(plain.data() + 2, 5));
  arc.insert(arc.end(), plain.begin(), plain.end());
  const Bytes bh = rar20_test::FileHeader(b);
  arc.insert(arc.end(), bh.begin(), bh.end());
  arc.insert(arc.end(), b.packed.begin(), b.packed.end());

  const Walked run = Walk(Write(dir, "blocks.rar", arc));
  ASSERT_EQ(run.entries.size(), 2u);
  EXPECT_EQ(run.entries[1].name, "b.txt");
  EXPECT_EQ(run.entries[1].result, ERAR_SUCCESS);

  // A flipped bit in b's header: its checksum fails.
  arc[arc.size() - b.packed.size() - 10] ^= 0x01;
  const Walked damaged = Walk(Write(dir, "damaged.rar", arc));
  EXPECT_EQ(damaged.entries.size(), 1u);
  EXPECT_EQ(damaged.endResult, ERAR_BAD_DATA);
}

TEST(UnrarBlocks, NotAnArchiveAndEncryptedHeaders) {
  TempDir dir;
  EXPECT_EQ(Walk(Write(dir, "text.rar", Text(5000, 2))).openResult, ERAR_BAD_ARCHIVE);
  EXPECT_EQ(Walk(dir / "missing.rar").openResult, ERAR_EOPEN);
  EXPECT_EQ(Walk(Write(dir, "rar5.rar", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00, 1, 2, 3, 4,
                                         5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}))
                .openResult,
            ERAR_UNKNOWN_FORMAT);
  // Enciphered headers need the password: without it nothing can be read,
  // and headers that make no sense under it mean a wrong password.
  Bytes arc = rar20_test::BuildArchive({}, 0x0080);
  arc.resize(arc.size() + 48, 0x5A);  // a salt and two blocks
  const std::string hidden = Write(dir, "hidden.rar", arc);
  const Walked without = Walk(hidden);
  EXPECT_EQ(without.openResult, ERAR_SUCCESS);
  // Opening succeeds because the main header itself is in the clear. The missing password only
  // matters once the first enciphered header is read, and Callback has none to offer.
  EXPECT_EQ(without.endResult, ERAR_MISSING_PASSWORD);
  Options o;
  o.password = "password";
  const Walked wrong = Walk(hidden, o);
  EXPECT_EQ(wrong.openResult, ERAR_SUCCESS);
  EXPECT_TRUE(wrong.entries.empty());
  EXPECT_EQ(wrong.endResult, ERAR_BAD_PASSWORD);
}

TEST(UnrarBlocks, UnicodeAndLargeFileHeaders) {
  // Narrow "Gr??e.txt", then the packed wide name: high byte 0x00, runs
  // from the narrow name and two explicit characters.
  TempDir dir;
  const std::string narrow = "Gr??e.txt";
  Bytes name(narrow.begin(), narrow.end());
  name.push_back(0);
  name.push_back(0x00);              // high byte
  // In binary 11 00 10 11, two bits per item from the top. The four items yield 2 + 1 + 1 + 5 = 9
  // characters, the length of the narrow name, which the runs copy from at the same position.
  name.push_back(0xCB);              // modes: 3 (run), 0, 2, 3 (run)
  name.push_back(0x00);              // run of 2: "Gr"
  name.push_back(0xF6);              // o-umlaut, high 0
  name.push_back(0x00);              // U+1E00, low byte first
  name.push_back(0x1E);
  name.push_back(0x03);              // run of 5: "e.txt"
  Bytes content = Text(10, 1);
  // 32 fixed bytes, then 8 for the high halves of the packed and unpacked sizes, then the 17 name
  // bytes: 57 in all. The high halves stay zero, as the file has ten bytes.
  Bytes h(32 + 8 + name.size(), 0);
  h[2] = 0x74;
  // 0x8000 says data follow, 0x0100 that the high size halves are present, 0x0200 that the name
  // has a packed wide form. Without 0x0100 the name would be expected at offset 32 and not at 40.
  rar20_test::Put16(h, 3, 0x8000 | 0x0100 | 0x0200);
  rar20_test::Put16(h, 5, static_cast<uint32_t>(h.size()));
  rar20_test::Put32(h, 7, 10);
  rar20_test::Put32(h, 11, 10);
  h[15] = 2;
  rar20_test::Put32(h, 16, rar20_test::Crc32(content));
  h[24] = 20;
  h[25] = 0x30;
  rar20_test::Put16(h, 26, static_cast<uint32_t>(name.size()));
  std::memcpy(h.data() + 40, name.data(), name.size());
  // Computed last, since it covers everything behind the checksum field itself, the name included.
  rar20_test::Put16(h, 0, HeaderCrc(h.data() + 2, h.size() - 2));
  Bytes arc = rar20_test::BuildArchive({});
  arc.insert(arc.end(), h.begin(), h.end());
  arc.insert(arc.end(), content.begin(), content.end());
  const std::string path = Write(dir, "uni.rar", arc);

  RAROpenArchiveData open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  void* handle = RAROpenArchive(&open);
  ASSERT_NE(handle, nullptr);
  auto header = std::make_unique<RARHeaderDataEx>();
  ASSERT_EQ(RARReadHeaderEx(handle, header.get()), ERAR_SUCCESS);
  EXPECT_STREQ(header->FileName, "Gr??e.txt");
  EXPECT_EQ(std::wstring(header->FileNameW), std::wstring(L"Gr\u00F6\u1E00e.txt"));
  EXPECT_EQ(RARProcessFile(handle, RAR_TEST, nullptr, nullptr), ERAR_SUCCESS);
  EXPECT_EQ(RARReadHeaderEx(handle, header.get()), ERAR_END_ARCHIVE);
  RARCloseArchive(handle);
}

// ---------------------------------------------------------------------------
// Damaged input in bulk: every cut and many flipped bytes of every fixture
// give a result code, never a crash or a hang.

bool IsResultCode(int rc) { return rc == 0 || (rc >= 10 && rc <= 24); }

// Makes no demand on which code comes back, as the same damage may hit a header or the data. Walk
// adds its own check that the archive still closes properly.
void WalkDamaged(const TempDir& dir, const Bytes& data) {
  const Walked run = Walk(Write(dir, "damaged.rar", data));
  EXPECT_TRUE(IsResultCode(run.openResult));
  for (const Seen& s : run.entries) EXPECT_TRUE(IsResultCode(s.result));
}

TEST(UnrarDamaged, EveryTruncationOfEveryFixture) {
  TempDir dir;
  for (const FixtureCase& c : Fixtures()) {
    SCOPED_TRACE(c.file);
    const Bytes data = ReadFileBytes(FixturePath(c.file));
    // Small fixtures are cut at every length, including zero; above 4096 bytes only each 97th
    // length is tried, because every cut costs a full write and walk.
    const size_t step = data.size() > 4096 ? 97 : 1;
    for (size_t n = 0; n < data.size(); n += step) WalkDamaged(dir, Bytes(data.begin(), data.begin() + n));
  }
}

TEST(UnrarDamaged, FlippedBytes) {
  TempDir dir;
  // The fixed seed makes a failure repeatable. The sequence runs on from fixture to fixture, so
  // adding or resizing a fixture changes the damage done to those after it.
  std::mt19937 rng(1234);
  for (const FixtureCase& c : Fixtures()) {
    SCOPED_TRACE(c.file);
    const Bytes data = ReadFileBytes(FixturePath(c.file));
    if (data.size() > 8192) continue;
    for (int round = 0; round < 200; round++) {
      Bytes bad = data;
      // The mask lies between 1 and 255, so no flip leaves its byte as it was. Two of the three
      // positions may coincide.
      for (int k = 0; k < 3; k++) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      WalkDamaged(dir, bad);
    }
  }
}

}  // namespace
