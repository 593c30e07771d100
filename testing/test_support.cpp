/*
 * Gives tests scratch directories, scoped environment changes, repeatable sample data, file access
 * and shell commands with captured output. Archive checks build on these: on POSIX, OracleVerify
 * and OracleList assemble a quoted command line and pass it to RunCommand, while on Windows
 * OracleVerify copies its inputs into a queue directory instead. Paths to tools and fixtures come
 * from EnvOr, so an environment variable overrides the built-in default at the moment of each
 * call. The environment is shared by the whole process, so ScopedEnvironment objects for one
 * variable must end in reverse order of creation.
 */
#include "testing/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#endif
#include <cstring>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

// A null value removes the variable.
void SetVariable(const std::string& name, const std::string* value) {
#ifdef _WIN32
  // An empty string removes the variable here, so null and "" have the same effect; on POSIX ""
  // leaves it set but empty.
  _putenv_s(name.c_str(), value != nullptr ? value->c_str() : "");
#else
  if (value != nullptr)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
#endif
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value) : name_(name) {
  // The old value is copied before the change because getenv's pointer may not survive it. had_
  // keeps a variable that was set but empty apart from one that was not set.
  if (const char* old = std::getenv(name.c_str())) {
    had_ = true;
    old_ = old;
  }
  SetVariable(name_, &value);
}

ScopedEnvironment::~ScopedEnvironment() { SetVariable(name_, had_ ? &old_ : nullptr); }

#ifdef _WIN32
TempDir::TempDir() {
  // create_directory fails on an existing name, so a taken name is drawn again.
  static uint32_t counter = 0;
  // Any failure uses up an attempt, not just a taken name, so an unwritable temporary directory
  // ends in the exception after 1000 tries.
  for (int attempt = 0; attempt < 1000; attempt++) {
    fs::path candidate = fs::temp_directory_path() /
                         ("rarfmt-test-" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}
#else
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "rarfmt-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file and creates missing parent directories. Binary mode keeps Windows from
// turning \n into \r\n.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool FileExists(const std::string& path) { return fs::exists(path); }

// A xorshift step: zero would stay zero for ever, and a nonzero state never becomes zero.
static uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  // The + 1 keeps seed 0 off the zero state: it starts at 1, the first step gives 0x00042021, and
  // the top byte makes the first output 0.
  uint32_t state = seed * 2654435761u + 1;
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(NextRandom(state) >> 24);
  return out;
}

std::vector<uint8_t> TextBytes(size_t size, uint32_t seed) {
  static const char* const words[] = {"the", "archive", "window", "match", "length", "distance",
                                      "of", "and", "a", "compressed", "block", "table", "code",
                                      "solid", "stream", "file", "header", "to", "in", "is"};
  uint32_t state = seed * 2654435761u + 7;
  std::string text;
  // Each word takes two draws, one for the word and one for what follows it, so changing the table
  // or the draw order changes the text of every seed. The 20 must match the number of words.
  while (text.size() < size) {
    text += words[NextRandom(state) % 20];
    text += (NextRandom(state) % 11 == 0) ? ".\n" : " ";
  }
  // The loop overshoots, so the last word may be cut to reach the exact size.
  text.resize(size);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A variable that is set but empty counts as unset.
static std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

#ifdef _WIN32
std::string Ansi(const std::string& utf8) {
  // Length -1 makes both conversions count the terminating null, which the final resize drops. A
  // failed conversion gives an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  int m = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m > 0 ? m : 1), '\0');
  if (m > 0) WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), m, nullptr, nullptr);
  out.resize(strlen(out.c_str()));
  return out;
}
#else
std::string Ansi(const std::string& utf8) { return utf8; }
#endif

std::string SharedDir() { return EnvOr("RARFMT_SHARED_DIR", RARFMT_DEFAULT_SHARED_DIR); }
std::string FixturePath(const std::string& name) { return SharedDir() + "/fixtures/" + name; }
std::string BinDir() { return EnvOr("RARFMT_BIN_DIR", RARFMT_DEFAULT_BIN_DIR); }

// The exit code is -1 when the pipe cannot be opened or, on POSIX, when the shell did not exit
// normally. The redirect is appended to the text, so in "a; b" it covers only b.
CommandResult RunCommand(const std::string& command) {
  CommandResult result{-1, ""};
#ifdef _WIN32
  FILE* pipe = _popen((command + " 2>&1").c_str(), "rb");
#else
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
#endif
  if (pipe == nullptr) return result;
  // Output is drained to its end before the close waits for the command, which could otherwise
  // block on a full pipe.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
#ifdef _WIN32
  result.exitCode = _pclose(pipe);
#else
  int rc = pclose(pipe);
  result.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
  return result;
}

#ifndef _WIN32
// Single quotes stop the shell from expanding anything; a quote inside closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
static std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
#endif

#ifdef _WIN32
// The independent readers run on the Linux side of a Windows build: each call
// leaves the archive and the expected tree in the queue directory
// (RARFMT_ORACLE_QUEUE), and the Wine stage verifies the queue after the run.
CommandResult OracleVerify(const std::string& archive, const std::string& expectedDir,
                           const std::string& password, const std::string& engines) {
  static int counter = 0;
  std::string queue = EnvOr("RARFMT_ORACLE_QUEUE", "");
  if (queue.empty()) return {127, "RARFMT_ORACLE_QUEUE is not set: the readers cannot check this archive"};
  // Process numbers repeat between runs under an emulator: a taken name is passed over.
  fs::path item;
  std::error_code ec;
  fs::create_directories(queue, ec);
  do {
    item = fs::path(queue) / (std::to_string(_getpid()) + "-" + std::to_string(counter++));
  } while (!fs::create_directory(item, ec) && counter < 100000);
  fs::create_directories(item / "expected", ec);
  // The copy keeps its extension, so test.rar is queued as archive.rar. If it fails, the tree is
  // not copied and the check below reports that first error.
  fs::copy_file(archive, item / ("archive" + fs::path(archive).extension().string()), ec);
  if (!ec) fs::copy(expectedDir, item / "expected", fs::copy_options::recursive, ec);
  if (ec) return {1, "cannot queue " + archive + " for the readers: " + ec.message()};
  WriteFileText((item / "password").string(), password);
  WriteFileText((item / "engines").string(), engines);
  // Zero here means queued, not verified.
  return {0, "queued for the readers: " + item.string()};
}
#else
CommandResult OracleVerify(const std::string& archive, const std::string& expectedDir,
                           const std::string& password, const std::string& engines) {
  std::string modules = EnvOr("RAR_ORACLE_MODULES", RARFMT_DEFAULT_ORACLE_MODULES);
  // 127 is also what a shell returns for a command it cannot find.
  if (!fs::exists(modules)) return {127, "oracle not installed at " + modules};
  std::string cmd = "RAR_ORACLE_MODULES=" + Quote(modules) + " node " +
                    Quote(SharedDir() + "/oracle/rar-oracle.mjs") + " verify " + Quote(archive) + " " +
                    Quote(expectedDir);
  // Empty arguments leave the option out altogether.
  if (!password.empty()) cmd += " --password " + Quote(password);
  if (!engines.empty()) cmd += " --engines " + Quote(engines);
  return RunCommand(cmd);
}

CommandResult OracleList(const std::string& archive, const std::string& engine) {
  std::string modules = EnvOr("RAR_ORACLE_MODULES", RARFMT_DEFAULT_ORACLE_MODULES);
  if (!fs::exists(modules)) return {127, "oracle not installed at " + modules};
  std::string cmd = "RAR_ORACLE_MODULES=" + Quote(modules) + " node " +
                    Quote(SharedDir() + "/oracle/rar-oracle.mjs") + " list " + Quote(archive);
  if (!engine.empty()) cmd += " --engine " + Quote(engine);
  return RunCommand(cmd);
}
#endif

}  // namespace testing_support
