// libFuzzer target: any file given to InitArcFile ends with a status.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "interface/context.h"
#include "rarfmt.h"

namespace {

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = getenv("TMPDIR");
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/rarfmt-probe-fuzz-" +
           std::to_string(getpid()) + ".rar";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  InitArcFile(path.c_str());
  uint16_t result = GetArchiveStatus();
  if (result != 0 && result != 9970) abort();
  if (context.sourceHandle != -1) abort();  // the archive is never left open
  DoneArcFile();
  remove(path.c_str());
  return 0;
}
