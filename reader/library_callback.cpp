#include "reader/library_callback.h"

#include <cstring>

#include "interface/callbacks.h"
#include "interface/context.h"
#include "interface/host_strings.h"
#include "interface/status.h"
#include "platform/platform.h"

namespace {

constexpr int kGoOn = 0;
constexpr int kStop = -1;
constexpr size_t kHostBufferSize = 272;

// Once the host has said stop, later requests of the same run are refused
// without asking again.
int Stop(LibraryRun& run) {
  run.hostStopped = true;
  return kStop;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Offset of the final path component (after the last separator or drive colon).
size_t FinalComponent(const char* name) {
  size_t start = 0;
  for (size_t i = 0; name[i] != '\0'; i++) {
    if (IsSeparator(name[i]) || (i == 1 && name[1] == ':')) start = i + 1;
  }
  return start;
}

// Copies at most size - 1 characters and terminates.
void CopyCut(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

int32_t DecimalPrefix(const char* text) {
  int32_t value = 0;
  for (; *text >= '0' && *text <= '9' && value < 100000000; text++) value = value * 10 + (*text - '0');
  return value;
}

int AnswerPassword(LibraryRun& run, char* buffer, size_t bufferSize) {
  ArchiveContext& context = run.context;
  const Callback<CryptKeyProc>& cb = context.callbacks.cryptKey;
  if (cb.proc == nullptr) return kStop;
  char entered[kHostBufferSize] = {};
  char archiveFileName[kPathSize * 2];
  WriteHostString(context.archiveName + FinalComponent(context.archiveName), archiveFileName, sizeof archiveFileName);
  int32_t answer = cb.proc(cb.host, entered, archiveFileName, 0);
  if (answer == 0) {
    SetStatus(context, status::cancelled);
    return Stop(run);
  }
  if (answer != 1) return Stop(run);
  entered[kHostBufferSize - 1] = '\0';
  CopyCut(context.readPassword, sizeof context.readPassword, entered);
  CopyCut(buffer, bufferSize, context.readPassword);
  return kGoOn;
}

int AnswerData(LibraryRun& run, uint64_t byteCount) {
  ArchiveContext& context = run.context;
  if (context.callbacks.progress.proc == nullptr) return kGoOn;
  run.entryDone += byteCount;
  uint64_t percent = run.entrySize != 0 ? run.entryDone * 100 / run.entrySize : byteCount;
  if (percent > 100) percent = 100;
  return ReportProgress(context, static_cast<int32_t>(percent), static_cast<int32_t>(byteCount)) ? kGoOn : Stop(run);
}

// The library asks for a volume it cannot find: the host may point to
// another directory, where the library looks again.
int AnswerMissingVolume(LibraryRun& run, char* name, size_t nameSize) {
  ArchiveContext& context = run.context;
  if (IsExistingFile(name)) return kGoOn;
  const Callback<GetNextDiskProc>& cb = context.callbacks.nextDisk;
  if (cb.proc == nullptr) {
    SetStatus(context, status::fileError);
    return Stop(run);
  }
  size_t fileStart = FinalComponent(name);
  char directory[kHostBufferSize] = {};
  size_t dirLength = fileStart < kHostBufferSize ? fileStart : kHostBufferSize - 1;
  memcpy(directory, name, dirLength);
  if (dirLength > 3 && IsSeparator(directory[dirLength - 1])) directory[dirLength - 1] = '\0';
  char fileName[kHostBufferSize];
  CopyCut(fileName, sizeof fileName, name + fileStart);

  int32_t number = VolumeNumberOf(name);
  if (cb.proc(cb.host, directory, 0, number, number) != 0) {
    SetStatus(context, status::cancelled);
    return Stop(run);
  }
  directory[kHostBufferSize - 1] = '\0';
  char next[kHostBufferSize * 2];
  size_t n = strlen(directory);
  memcpy(next, directory, n);
  if (n > 0 && !IsSeparator(directory[n - 1])) next[n++] = '\\';
  memcpy(next + n, fileName, strlen(fileName) + 1);
  char system[kHostBufferSize * 2];
  if (!ToSystemPath(next, system, sizeof system)) return kStop;
  CopyCut(name, nameSize, system);
  return kGoOn;
}

}  // namespace

void StartEntryProgress(LibraryRun& run, uint64_t entrySize) {
  run.entryDone = 0;
  run.entrySize = entrySize;
}

void StartLibraryRun(LibraryRun& run) {
  run.hostStopped = false;
  StartEntryProgress(run, 0);
}

// Old-style sets (arc.rar, arc.r00 .. arc.r99, arc.s00 ..) carry the number
// in a one-dot name's extension; new-style sets (arc.part07.rar) in the
// extension of the stem. Only the final component counts, so a dot in a
// directory name does not hide the number.
int32_t VolumeNumberOf(const char* volumeName) {
  const char* file = volumeName + FinalComponent(volumeName);
  const char* lastDot = strrchr(file, '.');
  if (lastDot == nullptr) return 0;
  const char* stemDot = nullptr;
  for (const char* p = file; p < lastDot; p++) {
    if (*p == '.') stemDot = p;
  }
  if (stemDot != nullptr) {
    size_t length = static_cast<size_t>(lastDot - stemDot);
    return length > 4 ? DecimalPrefix(stemDot + 5) : 0;
  }
  const char* ext = lastDot + 1;
  if (*ext == '\0') return 0;
  int32_t base;
  switch (*ext) {
    case 's': case 'S': base = 102; break;
    case 't': case 'T': base = 202; break;
    case 'u': case 'U': base = 302; break;
    case 'v': case 'V': base = 402; break;
    case 'w': case 'W': base = 502; break;
    case 'x': case 'X': base = 602; break;
    case 'y': case 'Y': base = 702; break;
    case 'z': case 'Z': base = 802; break;
    default: base = 1; break;  // R, and any other character
  }
  return DecimalPrefix(ext + 1) + base;
}

int UNRAR_CALL AnswerLibrary(unsigned int message, RAR_LPARAM userData, RAR_LPARAM p1, RAR_LPARAM p2) {
  LibraryRun& run = *reinterpret_cast<LibraryRun*>(userData);
  if (run.hostStopped) return kStop;
  switch (message) {
    case UCM_CHANGEVOLUME:
      if (p2 != RAR_VOL_ASK) return kGoOn;
    {
      // The library's narrow names are the system's ANSI ones.
      char* libraryName = reinterpret_cast<char*>(p1);
      char name[RAR_NAME_CAPACITY * 3];
      HostAnsiToUtf8(libraryName, name, sizeof name);
      int answer = AnswerMissingVolume(run, name, sizeof name);
      if (answer == kGoOn) Utf8ToHostAnsi(name, libraryName, RAR_NAME_CAPACITY);
      return answer;
    }
    case UCM_PROCESSDATA:
      return AnswerData(run, p2 > 0 ? static_cast<uint64_t>(p2) : 0);
    case UCM_NEEDPASSWORD:
      return AnswerPassword(run, reinterpret_cast<char*>(p1), p2 > 0 ? static_cast<size_t>(p2) : 0);
    default:
      return kGoOn;
  }
}
