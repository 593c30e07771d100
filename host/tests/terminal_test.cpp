// The host on a terminal: a signal at any question ends the run and leaves
// nothing behind, the question stays on the screen until it is answered,
// and the progress line fits the terminal's width.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/tests/host_command.h"
#include "testing/fault_injection.h"
#include "testing/terminal_session.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::Program;
using host_test::Q;
using testing_support::ListDirectory;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::RunOnTerminal;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

constexpr const char* kQuestion = "[y]es, [n]o, [a]ll, ne[v]er, [q]uit: ";

// The text the terminal showed after the question, up to the answer's line
// end: a redraw of the progress line would show there as a carriage return.
std::string AfterQuestion(const std::string& output) {
  const size_t at = output.find(kQuestion);
  if (at == std::string::npos) return "";
  const size_t from = at + strlen(kQuestion);
  const size_t end = output.find('\n', from);
  return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// a.rar in dir/out holds one.txt; dir/in/one.txt is a newer one.
std::string MakeArchive(const TempDir& dir) {
  WriteFileBytes(dir / "in/one.txt", TextBytes(300000, 1));
  fs::create_directories(dir / "out");
  const std::string archive = dir / "out/a.rar";
  EXPECT_EQ(RunCommand(Program() + " a -q -C " + Q(dir / "in") + " " + Q(archive) + " one.txt").exitCode, 0);
  WriteFileBytes(dir / "in/one.txt", TextBytes(300000, 2));
  return archive;
}

// How the run is ended at the question: Ctrl-C typed, or a signal sent by
// another process once the change has its temporary archive (or, should the
// question come before it, after ten seconds, when the change waits at the
// question all the same).
struct Ending {
  const char* name;
  const char* typed;   // nullptr: a signal
  const char* signal;
};
constexpr Ending kEndings[] = {{"Ctrl-C", "\x03", nullptr}, {"SIGTERM", nullptr, "TERM"}, {"SIGHUP", nullptr, "HUP"}};

std::string Ended(const TempDir& dir, const Ending& e, const std::string& command) {
  if (e.typed != nullptr) return "exec " + command;
  return "( for i in $(seq 200); do ls " + Q(dir / "out") + "/*.tmp > /dev/null 2>&1 && break; sleep 0.05; done; " +
         "sleep 0.5; kill -" + e.signal + " $(cat " + Q(dir / "pid") + ") ) & echo $$ > " + Q(dir / "pid") +
         "; exec " + command;
}

TEST(Terminal, ASignalAtTheReplaceQuestionEndsTheChange) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.name);
    TempDir dir;
    const std::string archive = MakeArchive(dir);
    const auto before = ReadFileBytes(archive);
    const std::string command = Program() + " a -C " + Q(dir / "in") + " " + Q(archive) + " one.txt";
    std::vector<testing_support::TypedAnswer> answers;
    if (e.typed != nullptr) answers.push_back({kQuestion, e.typed});
    auto r = RunOnTerminal(Ended(dir, e, command), answers, 60);
    EXPECT_NE(r.output.find(kQuestion), std::string::npos) << r.output;
    const std::string after = AfterQuestion(r.output);
    EXPECT_TRUE(after.find('\r') == std::string::npos || after.find('\r') + 1 == after.size())
        << "the question was overwritten:\n" << r.output;
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("cancelled"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileBytes(archive), before);
    EXPECT_EQ(ListDirectory(dir / "out"), std::vector<std::string>{"a.rar"});
  }
}

TEST(Terminal, CtrlCAtTheOverwriteQuestionOfExtractionEndsIt) {
  TempDir dir;
  const std::string archive = MakeArchive(dir);
  WriteFileBytes(dir / "x/one.txt", std::vector<uint8_t>{'o', 'l', 'd'});
  auto r = RunOnTerminal("exec " + Program() + " x " + Q(archive) + " -o " + Q(dir / "x"), {{kQuestion, "\x03"}}, 30);
  EXPECT_NE(r.output.find(kQuestion), std::string::npos) << r.output;
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_EQ(ReadFileBytes(dir / "x/one.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ListDirectory(dir / "x"), std::vector<std::string>{"one.txt"});
}

// A signal at the hidden password prompt ends the run with echo on again.
// The shell outlives the program and reports the terminal's state; a sent
// signal goes once the prompt has turned echo off.
TEST(Terminal, ASignalAtThePasswordPromptLeavesEchoOn) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.name);
    TempDir dir;
    WriteFileBytes(dir / "in/one.txt", TextBytes(1000, 1));
    const std::string add = Program() + " a -p -C " + Q(dir / "in") + " " + Q(dir / "a.rar") + " one.txt";
    // Ctrl-C reaches a program in the foreground (one in the background
    // ignores it); the signals are sent to one in the background.
    std::string command = "trap : INT; ";
    if (e.typed != nullptr) {
      command += add + "; ";
    } else {
      command += add + " & pid=$!; ( until stty -a < /dev/tty | grep -q -- '-echo '; do sleep 0.05; done; kill -" +
                 e.signal + " $pid ) & wait $pid; ";
    }
    command += "stty -a < /dev/tty | grep -q -- '-echo ' && echo 'echo: off' || echo 'echo: on'";
    std::vector<testing_support::TypedAnswer> answers;
    if (e.typed != nullptr) answers.push_back({"Password: ", e.typed});
    auto r = RunOnTerminal(command, answers, 60);
    EXPECT_NE(r.output.find("Password: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("echo: on"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "a.rar"));
  }
}

// Every redraw of the progress line stays within the terminal's width.
TEST(Terminal, TheProgressLineFitsTheTerminal) {
  for (int columns : {40, 200}) {
    SCOPED_TRACE(columns);
    TempDir dir;
    for (int i = 0; i < 6; i++)
      WriteFileBytes(dir / ("in/a-rather-long-directory-name/file-" + std::to_string(i) + ".txt"),
                     TextBytes(400000, static_cast<uint32_t>(i)));
    const std::string command = "stty cols " + std::to_string(columns) + "; exec " + Program() + " a -C " +
                                Q(dir / "in") + " " + Q(dir / "a.rar") + " a-rather-long-directory-name";
    auto r = RunOnTerminal(command, {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t lines = 0;
    size_t start = 0;
    while (start < r.output.size()) {
      size_t end = r.output.find_first_of("\r\n", start);
      if (end == std::string::npos) end = r.output.size();
      const std::string piece = r.output.substr(start, end - start);
      if (piece.rfind("[", 0) == 0 && piece.find("%") != std::string::npos) {
        lines++;
        EXPECT_LT(piece.size(), static_cast<size_t>(columns)) << piece;
        EXPECT_EQ(piece.find('\\'), std::string::npos) << piece;  // names with the system's separator
      }
      start = end + 1;
    }
    EXPECT_GT(lines, 0u) << r.output;
  }
}

}  // namespace
