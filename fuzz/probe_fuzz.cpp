// libFuzzer target: any file given to InitArcFile ends with a status; a file
// it accepts is then walked with the header reader that archive changes
// use, which must end, stay inside the file and move forward block by block.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/header_reader.h"
#include "interface/context.h"
#include "rarfmt.h"
#include "testing/plugin_context.h"

namespace {

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = getenv("TMPDIR");
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/rarfmt-probe-fuzz-" +
           std::to_string(getpid()) + ".rar";
  }();
  return path;
}

void WalkBlocks(ArchiveContext& context, size_t size) {
  ArcFileList list{};
  ReadEntryRecords(context, &list, nullptr);
  const int32_t status = context.archiveStatus;
  if (status != 0 && status != 5 && status != 9951 && status != 9964 && status != 8) abort();
  if (context.sourceHandle != -1) abort();
  uint64_t end = static_cast<uint64_t>(context.mainHeaderOffset + context.mainHeaderSize);
  for (const ArcFileEntry* e = list.head; e != nullptr; e = e->next) {
    if (e->blockOffset < end || e->headSize < 7) abort();  // never backwards, never in place
    end = e->blockOffset + e->headSize + e->packSize;
    if (end > size) abort();  // never past the file
  }
  FreeEntryRecords(&list);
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
  ArchiveContext& context = PluginContext();
  if (result != 0 && result != 9970) abort();
  if (context.sourceHandle != -1) abort();  // the archive is never left open
  if (result == 0) WalkBlocks(context, size);
  DoneArcFile();
  remove(path.c_str());
  return 0;
}
