// Helpers shared by the test programs: temporary directories, files, the
// fixtures and the independent readers that check what we write.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An environment variable set while the object lives; it then has its old
// value again, or none.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const std::string& name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// Deterministic test data.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
std::vector<uint8_t> TextBytes(size_t size, uint32_t seed);  // compressible prose-like text

// A name written in UTF-8, in the host's narrow (ANSI) encoding: itself on
// POSIX, the ANSI code page on Windows.
std::string Ansi(const std::string& utf8);

// A path in the host's form: backslash separators.
inline std::string HostPath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string SharedDir();                       // the tests' material: testing/ in the repository
std::string FixturePath(const std::string& name);  // testing/fixtures/NAME
std::string BinDir();                          // where the built products are

struct CommandResult {
  int exitCode;
  std::string output;  // standard output and error together
};
CommandResult RunCommand(const std::string& command);

// Extracts ARCHIVE with the three independent readers and compares every file
// with the tree below expectedDir. Fails (never skips) when the readers are
// not installed: run testing/oracle/install.sh build/oracle first.
CommandResult OracleVerify(const std::string& archive, const std::string& expectedDir,
                           const std::string& password = "", const std::string& engines = "");
#ifndef _WIN32
// The headers as the vendor's reader lists them (JSON lines, the archive's
// comment first), or with engine "7z" 7-Zip's technical listing.
CommandResult OracleList(const std::string& archive, const std::string& engine = "");
#endif

}  // namespace testing_support
