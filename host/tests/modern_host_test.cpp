// RAR 1.4, RAR 2.9 and RAR 5 archives through the command-line host, as a
// user meets them: found behind both programs' stubs, enciphered entries
// with the password, links made as links, comments and flags listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/rar_archive.h"
#include "testing/terminal_session.h"
#include "testing/test_support.h"

using testing_support::FixturePath;
using testing_support::RunCommand;
using testing_support::TempDir;

namespace {

using host_test::Rarfmt;

// Built in place: a chain of + on a short literal trips a false -Wrestrict
// in 32-bit builds.

std::string Modern(const std::string& name) { return host_test::Q(FixturePath("modern/" + name)); }
std::string Peer(const std::string& name) { return host_test::Q(FixturePath("peers/" + name)); }

TEST(ModernHost, ListingShowsCommentsRecoveryAndHosts) {
  struct Case {
    std::string command;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"l " + Peer("Rar.comment.rar"), {"Comment:\n  This is a comment\n\n"}},
      {"l " + Peer("Rar5.comment.rar"), {"Comment:\n  This is another comment\n\n", "Host:        Win32"}},
      // Directories keep the archive's own host value; named all the same.
      {"l -v " + Peer("Rar5.comment.rar"), {"....D.     Win32", "  Empty/"}},
      {"l -v " + Modern("rar.rar"), {"drwxr-xr-x Unix"}},
      {"l " + FixturePath("rar2-unix-owner.rar"), {"Recovery:    yes"}},
      {"l " + Peer("rar14-solid.rar"), {"Format:      RAR 1.3/1.4 (read only), version 1.3 to extract", "Solid:       yes"}},
      {"l -Ptest " + Peer("Rar5.encrypted_filesAndHeader.rar"), {"тест.txt", "Encrypted:   yes"}},
  };
  for (const Case& c : cases) {
    const auto r = RunCommand(Rarfmt(c.command));
    EXPECT_EQ(r.exitCode, 0) << c.command << "\n" << r.output;
    for (const std::string& s : c.shown) EXPECT_NE(r.output.find(s), std::string::npos) << c.command << ": " << s << "\n" << r.output;
  }
  const auto plain = RunCommand(Rarfmt("l " + Modern("rar.rar")));
  EXPECT_NE(plain.output.find("Recovery:    no"), std::string::npos) << plain.output;
  EXPECT_EQ(plain.output.find("Comment:"), std::string::npos) << plain.output;
}

// The lock and authenticity marks of the main header, as the archive says
// them: fixtures as they are, and copies with a flag set (RAR 2.0 and 2.9:
// 0x0004 locked, 0x0020 authenticity data; RAR 5: archive flag 0x0010).
TEST(ModernHost, ListingShowsLockAndAuthenticityMarks) {
  struct Case {
    const char* fixture;
    uint16_t rar4Flags;  // added to a RAR 1.5-4.x main header's flags
    bool rar5Lock;
    bool locked;
    bool authenticity;
  };
  const Case cases[] = {
      {"lit20.rar", 0, false, false, false},
      {"lit20.rar", 0x0004, false, true, false},
      {"modern/rar.rar", 0, false, false, false},
      {"modern/rar.rar", 0x0004, false, true, false},
      {"modern/rar.rar", 0x0024, false, true, true},
      {"modern/rar.rar", 0x0020, false, false, true},
      {"modern/rar5_stored.rar", 0, false, false, false},
      {"modern/rar5_stored.rar", 0, true, true, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.rar4Flags) + (c.rar5Lock ? " locked" : ""));
    std::vector<uint8_t> bytes = testing_support::ReadFileBytes(FixturePath(c.fixture));
    if (c.rar4Flags != 0) {
      // The main header follows the 7-byte marker; its flags are at offset 3.
      bytes[7 + 3] |= static_cast<uint8_t>(c.rar4Flags);
      std::vector<uint8_t> main(bytes.begin() + 7, bytes.begin() + 7 + rar_block::kMainHeaderSize);
      rar_archive::SealHeader(main);
      std::copy(main.begin(), main.end(), bytes.begin() + 7);
    }
    if (c.rar5Lock) {
      // Marker, CRC-32, a one-byte size, type, header flags, extra area
      // size, then the archive flags; the CRC-32 covers size and body.
      ASSERT_EQ(bytes[16], 0);
      bytes[16] |= 0x10;
      const uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, &bytes[12], 1 + size_t{bytes[12]});
      for (int i = 0; i < 4; i++) bytes[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    const std::string archive = dir / "marked.rar";
    testing_support::WriteFileBytes(archive, bytes);
    const auto r = RunCommand(Rarfmt("l " + host_test::Q(archive)));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(c.locked ? "Locked:      yes" : "Locked:      no"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Authenticity: the archive says it carries authenticity data (not checked)") != std::string::npos,
              c.authenticity)
        << r.output;
  }
}

// A RAR 1.4 archive cut short, even inside its main header, is a damaged
// archive, not "not a RAR archive".
TEST(ModernHost, CutRar14ArchivesAreDamaged) {
  const std::vector<uint8_t> whole = testing_support::ReadFileBytes(FixturePath("peers/rar14-solid.rar"));
  TempDir dir;
  for (const size_t size : {size_t{6}, size_t{40}, whole.size() - 5}) {
    const std::string path = dir / "cut.rar";
    testing_support::WriteFileBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)));
    const auto r = RunCommand(Rarfmt("t " + host_test::Q(path)));
    EXPECT_EQ(r.exitCode, 7) << size << "\n" << r.output;
    EXPECT_NE(r.output.find("damaged"), std::string::npos) << size << "\n" << r.output;
  }
}

// The password typed at the prompt, once per run, for enciphered headers
// (asked before anything is listed) and for enciphered data.
TEST(ModernHost, PasswordTypedAtThePrompt) {
  const char* archives[][2] = {{"Rar5.encrypted_filesAndHeader.rar", "test"},
                               {"test_read_format_rar_encryption_header.rar", "12345678"},
                               {"Rar.encrypted_filesOnly.rar", "test"}};
  for (const auto& [name, password] : archives) {
    SCOPED_TRACE(name);
    const auto r = testing_support::RunOnTerminal(
        host_test::Program() + " t " + Peer(name), {{std::string("Password for ") + name + ": ", std::string(password) + "\n"}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("all OK"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Password for ", r.output.find("Password for ") + 1), std::string::npos) << r.output;
  }
}

// Every enciphered kind with its password, and with a wrong one: the
// message, the exit code, nothing written.
TEST(ModernHost, PasswordsRightAndWrong) {
  const char* archives[][2] = {{"Rar.encrypted_filesOnly.rar", "test"},
                               {"Rar5.encrypted_filesAndHeader.rar", "test"},
                               {"test_read_format_rar_encryption_header.rar", "12345678"},
                               {"test_read_format_rar5_solid_encrypted.rar", "password"},
                               {"rar14-password-stored.rar", "password"}};
  for (const auto& [name, password] : archives) {
    SCOPED_TRACE(name);
    const auto tested = RunCommand(Rarfmt(std::string("t -P") + password + " " + Peer(name)));
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("all OK"), std::string::npos) << tested.output;
    TempDir out;
    const auto wrong = RunCommand(Rarfmt("x -Pwrong -y " + Peer(name) + " -o '" + out.path() + "'"));
    EXPECT_EQ(wrong.exitCode, 7) << wrong.output;
    EXPECT_NE(wrong.output.find("or the password is wrong"), std::string::npos) << wrong.output;
    size_t files = 0;
    for (const auto& d : std::filesystem::recursive_directory_iterator(out.path())) files += d.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
  }
}

TEST(ModernHost, InfoFindsBothProgramStubs) {
  const auto rar4 = RunCommand(Rarfmt("info " + Modern("rar_sfx.exe")));
  EXPECT_EQ(rar4.exitCode, 0) << rar4.output;
  EXPECT_NE(rar4.output.find("unpack version: 2.9"), std::string::npos) << rar4.output;
  const auto rar5 = RunCommand(Rarfmt("info " + Modern("rar5_sfx.exe")));
  EXPECT_EQ(rar5.exitCode, 0) << rar5.output;
  EXPECT_NE(rar5.output.find("unpack version: 5.0"), std::string::npos) << rar5.output;
  const auto tested = RunCommand(Rarfmt("t " + Modern("rar5_sfx.exe")));
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

TEST(ModernHost, EncipheredEntriesNeedThePassword) {
  {
    TempDir out;
    const auto r = RunCommand(Rarfmt("x " + Modern("rar5_encrypted.rar") + " -y -Ppassword -o '" + out.path() + "'"));
    EXPECT_TRUE(std::filesystem::exists(out / "b.txt")) << r.output;
    // d.txt has another password.
    EXPECT_EQ(r.exitCode, 7) << r.output;
    EXPECT_NE(r.output.find("d.txt: the data is damaged (CRC error) or the password is wrong"), std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(out / "d.txt"));
  }
  TempDir out;
  const auto r = RunCommand(Rarfmt("x " + Modern("rar5_encrypted.rar") + " -y -o '" + out.path() + "' < /dev/null"));
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("a password is needed"), std::string::npos) << r.output;
  EXPECT_TRUE(std::filesystem::exists(out / "a.txt"));  // stored, in front of the enciphered b.txt
  EXPECT_FALSE(std::filesystem::exists(out / "b.txt"));
}

TEST(ModernHost, Rar5LinksAreLinks) {
  TempDir out;
  const auto r = RunCommand(Rarfmt("x " + Modern("rar5_symlink.rar") + " -y -o '" + out.path() + "'"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::filesystem::is_symlink(out / "symlink.txt"));
  EXPECT_EQ(std::filesystem::read_symlink(out / "symlink.txt"), "file.txt");
  EXPECT_EQ(std::filesystem::read_symlink(out / "dirlink"), "dir");
  EXPECT_TRUE(std::filesystem::is_directory(out / "dir"));
}

}  // namespace
