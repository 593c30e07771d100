// Opens the input as an archive, lists every entry and tests it, with a
// password set so that the deciphering paths run too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "unrar/unrar.h"

namespace {

std::string ArchivePath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/unrar_fuzz_" + std::to_string(getpid()) + ".rar";
}

int UNRAR_CALL Answer(unsigned msg, RAR_LPARAM, RAR_LPARAM, RAR_LPARAM) {
  return msg == UCM_CHANGEVOLUME ? -1 : 0;  // no further volumes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ArchivePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  for (unsigned mode : {RAR_OM_LIST, RAR_OM_EXTRACT}) {
    char comment[512];
    RAROpenArchiveData open{};
    open.ArcName = path.c_str();
    open.OpenMode = mode;
    open.CmtBuf = comment;
    open.CmtBufSize = sizeof comment;
    void* handle = RAROpenArchive(&open);
    if (!handle) continue;
    RARSetCallback(handle, Answer, 0);
    RARSetPassword(handle, "password");
    auto header = std::make_unique<RARHeaderDataEx>();
    header->CmtBuf = comment;
    header->CmtBufSize = sizeof comment;
    for (int n = 0; n < 1000 && RARReadHeaderEx(handle, header.get()) == ERAR_SUCCESS; n++)
      RARProcessFile(handle, mode == RAR_OM_LIST ? RAR_SKIP : RAR_TEST, nullptr, nullptr);
    RARCloseArchive(handle);
  }
  return 0;
}
