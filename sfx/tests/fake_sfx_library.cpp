// Stand-ins for the self-extracting library, one per way it can fail the
// plug-in; each variant is built from this file with one FAKE_ macro set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rarfmt.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string SystemName(const char* name) {
  std::string s = name;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool WriteBytes(const std::string& name, const std::string& bytes) {
  FILE* f = fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  fwrite(bytes.data(), 1, bytes.size(), f);
  return fclose(f) == 0;
}

}  // namespace

#ifndef FAKE_NO_HEAD
#ifndef FAKE_HEAD_ANSWER
#define FAKE_HEAD_ANSWER 1
#endif
// Writes a head (a partial one when it then fails).
FAKE_EXPORT int32_t RARFMT_CALL GetSfxHead2(const char* work, int32_t, uint8_t*) {
  WriteBytes(SystemName(work), std::string(1000, 'H'));
  return FAKE_HEAD_ANSWER;
}
#endif

#ifndef FAKE_NO_RESIZE
// Copies the file and notes the size it was handed where the test says.
FAKE_EXPORT int32_t RARFMT_CALL ResizeFile(const char* source, const char* destination, int32_t size) {
  FILE* in = fopen(SystemName(source).c_str(), "rb");
  if (in == nullptr) return 5;
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  fclose(in);
  if (const char* record = getenv("FAKE_SFX_RECORD")) WriteBytes(record, std::to_string(size));
  return WriteBytes(SystemName(destination), bytes) ? 0 : 5;
}
#endif

FAKE_EXPORT int32_t RARFMT_CALL SetGetNextDiskProc(HostValue, GetNextDiskProc) { return 0; }
FAKE_EXPORT int32_t RARFMT_CALL SetSetSfxProgressProc(HostValue, SfxProgressProc) { return 0; }
FAKE_EXPORT int32_t RARFMT_CALL SetOkToReplaceProc(HostValue, OkToReplaceProc) { return 0; }
