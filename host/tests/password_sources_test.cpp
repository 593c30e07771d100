// Passwords that never appear on the command line: from a file descriptor,
// a file, or RARFMT_PASSWORD; and what happens when they cannot be had.
#include <gtest/gtest.h>

#include <string>

#include "host/tests/host_command.h"
#include "testing/fault_injection.h"
#include "testing/test_support.h"

namespace {

using host_test::Q;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;
using testing_support::WriteFileText;

// Adds only the program in front, so a caller can put environment settings before the result and
// shell redirections after it.
std::string Rarfmt(const std::string& arguments) { return host_test::Program() + " " + arguments; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each case writes an encrypted archive with one password source, then opens it with all three, so
// the sources must agree on the same password bytes.
TEST(PasswordSources, EachSourceEncryptsAndOpens) {
  TempDir dir;
  WriteFileBytes(dir / "in/f.txt", TextBytes(5000, 1));
  // The file ends in a newline and RARFMT_PASSWORD below does not. Archives written with one open
  // with the other only if the line end is left out of the password.
  WriteFileText(dir / "pw", "s3cret pass\n");
  const std::string env = "env RARFMT_PASSWORD='s3cret pass' ";
  struct Case {
    const char* name;
    std::string write;  // a, with the password from somewhere
  };
  const std::string add = " a -q -C " + Q(dir / "in") + " ";
  const Case cases[] = {
      {"fd", Rarfmt(add + "--password-fd 3 @A f.txt") + " 3< " + Q(dir / "pw")},
      {"file", Rarfmt(add + "--password-file=" + Q(dir / "pw") + " @A f.txt")},
      {"environment with -p", env + Rarfmt(add + "-p @A f.txt")},
  };
  for (const Case& c : cases) {
    const std::string archive = dir / (std::string(c.name) + ".rar");
    std::string write = c.write;
    // The archive's name depends on the case, so it goes in here. Each command must hold @A, or
    // replace throws on npos. Q keeps "environment with -p.rar" one argument despite its spaces.
    write.replace(write.find("@A"), 2, Q(archive));
    // With /dev/null as standard input, the run cannot take a password from the test's own input.
    auto w = RunCommand(write + " < /dev/null");
    ASSERT_EQ(w.exitCode, 0) << c.name << "\n" << w.output;
    // Encrypted: without a password the test fails; with each source it passes.
    EXPECT_EQ(RunCommand(Rarfmt("t " + Q(archive)) + " < /dev/null").exitCode, 7) << c.name;
    for (const std::string& read : {Rarfmt("t --password-file " + Q(dir / "pw") + " " + Q(archive)),
                                    Rarfmt("t --password-fd 4 " + Q(archive)) + " 4< " + Q(dir / "pw"),
                                    env + Rarfmt("t " + Q(archive))}) {
      auto r = RunCommand(read + " < /dev/null");
      EXPECT_EQ(r.exitCode, 0) << c.name << ": " << read << "\n" << r.output;
    }
    EXPECT_EQ(testing_support::OracleVerify(archive, dir / "in", "s3cret pass").exitCode, 0) << c.name;
  }
  // RARFMT_PASSWORD alone does not make a writes encrypt.
  auto plain = RunCommand(env + Rarfmt(add + Q(dir / "plain.rar") + " f.txt") + " < /dev/null");
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  // Passing with no password at all shows that the entry was stored unencrypted.
  EXPECT_EQ(RunCommand(Rarfmt("t " + Q(dir / "plain.rar")) + " < /dev/null").exitCode, 0);
  // -P on the command line goes before the environment.
  EXPECT_EQ(RunCommand("env RARFMT_PASSWORD=wrong " + Rarfmt("t -P 's3cret pass' " + Q(dir / "fd.rar")) + " < /dev/null").exitCode, 0);
  // The counterpart of the check above: the wrong variable alone fails on the same archive, so it
  // was -P that made the other run pass. Both use fd.rar, which the loop's first case wrote.
  EXPECT_EQ(RunCommand("env RARFMT_PASSWORD=wrong " + Rarfmt("t " + Q(dir / "fd.rar")) + " < /dev/null").exitCode, 7);
}

TEST(PasswordSources, ThePasswordIsNotInTheProcessArguments) {
  // The shell loop below ends only when the process reaches state T. Without the shim nothing
  // would stop it, and the loop would spin for ever.
  ASSERT_FALSE(testing_support::FaultShimPath().empty());
  TempDir dir;
  WriteFileBytes(dir / "f.txt", TextBytes(5000, 1));
  WriteFileText(dir / "pw", "hidden-word\n");
  // Held at its first rename, the process's arguments are looked at.
  const std::string held = testing_support::CommandWithFault(
      Rarfmt("a -q -C " + Q(dir.path()) + " --password-fd 3 " + Q(dir / "a.rar") + " f.txt"), "rename:1:SIGSTOP");
  // The third field of /proc/PID/stat is the process state. The arguments in cmdline are separated
  // by NUL bytes, which tr turns into spaces so that they can be searched as text. After CONT the
  // run finishes, and wait hands its exit code to "done".
  auto r = RunCommand("(\n" + held + " 3< " + Q(dir / "pw") + " < /dev/null > /dev/null 2>&1 & P=$!\n"
                      "while [ \"$(cut -d' ' -f3 /proc/$P/stat)\" != T ]; do sleep 0.01; done\n"
                      "tr '\\0' ' ' < /proc/$P/cmdline; echo; kill -CONT $P; wait $P; echo \"done $?\"\n)");
  // Proves that the arguments were really read; an empty cmdline would pass the next check too.
  EXPECT_TRUE(Has(r.output, "--password-fd 3")) << r.output;
  EXPECT_FALSE(Has(r.output, "hidden-word")) << r.output;
  EXPECT_TRUE(Has(r.output, "done 0")) << r.output;
}

TEST(PasswordSources, APasswordThatCannotBeHadIsSaid) {
  TempDir dir;
  WriteFileBytes(dir / "f.txt", TextBytes(100, 1));
  // A line end alone counts as an empty password.
  WriteFileText(dir / "empty", "\n");
  struct Case {
    std::string arguments;
    int exitCode;
    const char* says;
  };
  // The test never creates this archive, so each message expected below has to come from the
  // password options, not from reading an archive.
  const std::string archive = Q(dir / "a.rar");
  const Case cases[] = {
      {"t --password-file " + Q(dir / "missing") + " " + archive, 3, "the password cannot be read (No such file or directory)"},
      {"t --password-fd 9 " + archive, 3, "the password cannot be read (Bad file descriptor)"},
      {"t --password-fd x " + archive, 3, "--password-fd takes the number of an open file descriptor"},
      {"t --password-file " + Q(dir / "empty") + " " + archive, 64, "the password is empty"},
      {"t " + archive + " --password-file", 64, "--password-file needs a value"},
      {"mkdir --password-fd 0 " + archive + " docs", 64, "rarfmt mkdir takes no password"},
  };
  for (const Case& c : cases) {
    auto r = RunCommand(Rarfmt(c.arguments) + " < /dev/null");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, c.says)) << c.arguments << "\n" << r.output;
  }
}

}  // namespace
