#include "reader/unrar_binding.h"

#include <string>
#include <vector>

#include <cerrno>

#include <cstring>

#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/library_callback.h"

namespace {

struct Binding {
  const char* name;
  void** slot;
};

template <typename Fn>
void** SlotOf(Fn& fn) {
  // Lets fields of different function types be filled through one table; this relies on function
  // pointers having the size and representation of void*.
  return reinterpret_cast<void**>(&fn);
}

}  // namespace

bool BindUnrar(LibraryRun& run) {
  ArchiveContext& context = run.context;
  UnrarFunctions& unrar = run.unrar;
  char path[kPathSize];
  char fileName[64];
  PlatformLibraryName("unrar", fileName, sizeof fileName);
  if (!GetOwnModuleDirectory(path, sizeof path) || strlen(path) + strlen(fileName) >= sizeof path) {
    SetStatus(context, status::missingFile);
    return false;
  }
  strcat(path, fileName);
  run.module = LoadSharedLibrary(path);
  if (run.module == nullptr) {
    SetStatus(context, status::missingFile);
    return false;
  }
  const Binding bindings[] = {
      {"RAROpenArchive", SlotOf(unrar.openArchive)},
      {"RARCloseArchive", SlotOf(unrar.closeArchive)},
      {"RARReadHeader", SlotOf(unrar.readHeader)},
      {"RARReadHeaderEx", SlotOf(unrar.readHeaderEx)},
      {"RARProcessFile", SlotOf(unrar.processFile)},
      {"RARProcessFileW", SlotOf(unrar.processFileW)},
      {"RARSetCallback", SlotOf(unrar.setCallback)},
      {"RARSetChangeVolProc", SlotOf(unrar.setChangeVolProc)},
      {"RARSetProcessDataProc", SlotOf(unrar.setProcessDataProc)},
      {"RARSetPassword", SlotOf(unrar.setPassword)},
      {"RARGetDllVersion", SlotOf(unrar.getDllVersion)},
  };
  for (const Binding& b : bindings) {
    *b.slot = BindFunction(run.module, b.name);
    if (*b.slot == nullptr) {
      ReleaseUnrar(run);
      SetStatus(context, status::missingFile);
      return false;
    }
  }
  *SlotOf(unrar.getChainState) = BindFunction(run.module, "RARGetChainState");
  return true;
}

void ReleaseUnrar(LibraryRun& run) {
  if (run.module != nullptr) FreeSharedLibrary(run.module);
  run.module = nullptr;
  run.unrar = UnrarFunctions{};
}

LibraryRun::LibraryRun(ArchiveContext& c) : context(c), archiveName(c.archiveName) {}

void* OpenArchiveWithLibrary(LibraryRun& run, unsigned int mode, std::string* comment) {
  ArchiveContext& context = run.context;
  const UnrarFunctions& unrar = run.unrar;
  // The library's narrow names are the system's ANSI ones.
  char systemName[kPathSize];
  char libraryName[kPathSize * 4];
  if (!ToSystemPath(run.archiveName, systemName, sizeof systemName) ||
      !Utf8ToHostAnsi(systemName, libraryName, sizeof libraryName)) {
    SetStatus(context, status::fileError);
    return nullptr;
  }
  ClearSystemError();
  RAROpenArchiveData open{};
  open.ArcName = libraryName;
  open.OpenMode = mode;
  // A header holds at most 64 KB, and so does a comment of these formats.
  std::vector<char> commentBuffer(comment != nullptr ? 0x10000 + 1 : 0);
  open.CmtBuf = comment != nullptr ? commentBuffer.data() : nullptr;
  open.CmtBufSize = static_cast<unsigned int>(commentBuffer.size());
  void* handle = unrar.openArchive(&open);
  if (comment != nullptr && open.CmtState == RAR_CMT_READ && open.CmtSize > 0)
    comment->assign(commentBuffer.data(), open.CmtSize - 1);
  if (handle == nullptr || open.OpenResult != 0) {
    if (open.OpenResult == ERAR_EREAD) TellHostArchiveNotRead(context);
    MapOpenResult(context, open.OpenResult != 0 ? static_cast<int>(open.OpenResult) : ERAR_UNKNOWN);
    if (handle != nullptr) unrar.closeArchive(handle);
    return nullptr;
  }
  StartLibraryRun(run);
  unrar.setCallback(handle, AnswerLibrary, reinterpret_cast<RAR_LPARAM>(&run));
  return handle;
}

void TellHostArchiveNotRead(ArchiveContext& context) {
  const int reason = LastSystemError();
  const Callback<WarningProc>& warning = context.callbacks.warning;
  if (warning.proc != nullptr) warning.proc(warning.host, kWarningArchiveNotRead + ((reason != 0 ? reason : EIO) & 0xFFFF));
}

void MapOpenResult(ArchiveContext& context, int code) {
  if (context.archiveStatus != 0) return;
  switch (code) {
    case ERAR_NO_MEMORY: SetStatus(context, status::noMemory); break;
    case ERAR_BAD_DATA: SetStatus(context, status::damaged); break;
    case ERAR_BAD_ARCHIVE: SetStatus(context, status::notRar); break;
    case ERAR_EOPEN:
    case ERAR_EREAD: SetStatus(context, status::fileError); break;
    case ERAR_UNKNOWN: SetStatus(context, status::damaged); break;
    // Enciphered headers of the newer versions: an archive all the same.
    case ERAR_UNKNOWN_FORMAT: SetStatus(context, status::notSupported); break;
    default: break;
  }
}

void MapHeaderResult(ArchiveContext& context, int code) {
  switch (code) {
    case ERAR_SUCCESS:
    case ERAR_END_ARCHIVE:
    case -1: break;  // stopped by the visitor, or never opened: the status says why
    case ERAR_NO_MEMORY: SetStatus(context, status::noMemory); break;
    // A read that failed is never the archive's end.
    case ERAR_EREAD: SetStatus(context, status::fileError); break;
    // A next volume that cannot be opened is the volume callback's to say.
    case ERAR_EOPEN: break;
    case ERAR_UNKNOWN_FORMAT: SetStatus(context, status::notSupported); break;
    // Enciphered headers that the password does not open: nothing of the
    // archive can be read, which is never success.
    case ERAR_MISSING_PASSWORD:
    case ERAR_BAD_PASSWORD: SetStatus(context, status::crcError); break;
    default: SetStatus(context, status::damaged); break;
  }
}

void MapProcessResult(ArchiveContext& context, int code) {
  if (context.archiveStatus != 0) return;
  switch (code) {
    case ERAR_BAD_DATA: SetStatus(context, status::crcError); break;
    case ERAR_BAD_ARCHIVE: SetStatus(context, status::damaged); break;
    // Data the library cannot decode or decipher (the newer cipher, a
    // method it lacks): the archive is sound, the entry is not supported.
    case ERAR_UNKNOWN_FORMAT: SetStatus(context, status::notSupported); break;
    case ERAR_EOPEN:
    case ERAR_ECREATE:
    case ERAR_ECLOSE:
    case ERAR_EREAD:
    case ERAR_EWRITE: SetStatus(context, status::fileError); break;
    case ERAR_UNKNOWN: SetStatus(context, status::damaged); break;
    // Without the right password the entry's data cannot be checked: that
    // is reported as corrupt data, never as success.
    case ERAR_MISSING_PASSWORD:
    case ERAR_BAD_PASSWORD: SetStatus(context, status::crcError); break;
    default: break;
  }
}
