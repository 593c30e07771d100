/*
 * Builds shell command lines that preload the fault injector into a test command, and reads back
 * the calls it counted. The fault and the counts file travel as environment variables in one
 * shared prefix, which is either run at once or handed back as text. A counting run passes an
 * empty fault, so its totals show how far a sweep over N can go.
 */
#include "testing/fault_injection.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

std::string Quote(const std::string& s) {
  // Inside single quotes the shell treats only the quote itself specially, so each one closes the
  // string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The environment that loads the injector. A sanitizer runtime would insist
// on coming first among the loaded libraries; the injector only wraps calls.
std::string Environment(const std::string& fault, const std::string& countsFile) {
  // The shell expands ASAN_OPTIONS, so options already set are kept, with a colon before the added
  // one.
  std::string env = "env LD_PRELOAD=" + Quote(FaultShimPath()) +
                    " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
  env += " RARFMT_FAULT=" + Quote(fault);
  env += " RARFMT_FAULT_COUNTS=" + Quote(countsFile);
  return env + " ";
}

}  // namespace

const std::vector<std::string>& FaultKinds() {
  static const std::vector<std::string> kinds = {"open", "write", "fsync", "rename", "close"};
  return kinds;
}

std::string FaultShimPath() {
  std::string path = BinDir() + "/fault_shim.so";
  return fs::exists(path) ? path : std::string();
}

CommandResult RunWithFault(const std::string& command, const std::string& fault) {
  return RunCommand(Environment(fault, "") + command);
}

std::string CommandWithFault(const std::string& command, const std::string& fault) {
  return Environment(fault, "") + command;
}

std::map<std::string, long> CountFileCalls(const std::string& command) {
  TempDir dir;
  const std::string counts = dir / "counts";
  RunCommand(Environment("", counts) + command);
  // Counts are summed because the injector appends to the file: if two processes report open 3 and
  // open 2, the result is 5.
  std::map<std::string, long> out;
  std::ifstream in(counts);
  std::string kind;
  long n = 0;
  while (in >> kind >> n) out[kind] += n;
  return out;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(path, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
