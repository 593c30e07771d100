#include "reader/unrar_binding.h"

#include <cstring>

#include "interface/context.h"
#include "interface/status.h"
#include "platform/platform.h"
#include "reader/library_callback.h"

UnrarFunctions unrar{};

namespace {

void* libraryHandle = nullptr;

struct Binding {
  const char* name;
  void** slot;
};

template <typename Fn>
void** SlotOf(Fn& fn) {
  return reinterpret_cast<void**>(&fn);
}

}  // namespace

bool BindUnrar() {
  char path[kPathSize];
  char fileName[64];
  PlatformLibraryName("unrar", fileName, sizeof fileName);
  if (!GetOwnModuleDirectory(path, sizeof path) || strlen(path) + strlen(fileName) >= sizeof path) {
    SetStatus(status::missingFile);
    return false;
  }
  strcat(path, fileName);
  libraryHandle = LoadSharedLibrary(path);
  if (libraryHandle == nullptr) {
    SetStatus(status::missingFile);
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
    *b.slot = BindFunction(libraryHandle, b.name);
    if (*b.slot == nullptr) {
      ReleaseUnrar();
      SetStatus(status::missingFile);
      return false;
    }
  }
  return true;
}

void ReleaseUnrar() {
  if (libraryHandle != nullptr) FreeSharedLibrary(libraryHandle);
  libraryHandle = nullptr;
  unrar = UnrarFunctions{};
}

void* OpenArchiveWithLibrary(unsigned int mode) {
  char systemName[kPathSize];
  if (!ToSystemPath(context.archiveName, systemName, sizeof systemName)) {
    SetStatus(status::fileError);
    return nullptr;
  }
  RAROpenArchiveData open{};
  open.ArcName = systemName;
  open.OpenMode = mode;
  void* handle = unrar.openArchive(&open);
  if (handle == nullptr || open.OpenResult != 0) {
    MapOpenResult(open.OpenResult != 0 ? static_cast<int>(open.OpenResult) : ERAR_UNKNOWN);
    if (handle != nullptr) unrar.closeArchive(handle);
    return nullptr;
  }
  StartLibraryRun();
  unrar.setCallback(handle, AnswerLibrary, 0);
  return handle;
}

void MapOpenResult(int code) {
  if (context.archiveStatus != 0) return;
  switch (code) {
    case ERAR_NO_MEMORY: SetStatus(status::noMemory); break;
    case ERAR_BAD_DATA: SetStatus(status::damaged); break;
    case ERAR_BAD_ARCHIVE: SetStatus(status::notRar); break;
    case ERAR_EOPEN: SetStatus(status::fileError); break;
    case ERAR_UNKNOWN: SetStatus(status::damaged); break;
    // Enciphered headers of the newer versions: an archive all the same.
    case ERAR_UNKNOWN_FORMAT: SetStatus(status::notSupported); break;
    default: break;
  }
}

void MapHeaderResult(int code) {
  switch (code) {
    case ERAR_BAD_DATA: SetStatus(status::damaged); break;
    // Enciphered headers that the password does not open: nothing of the
    // archive can be read, which is never success.
    case ERAR_MISSING_PASSWORD:
    case ERAR_BAD_PASSWORD: SetStatus(status::crcError); break;
    default: break;
  }
}

void MapProcessResult(int code) {
  if (context.archiveStatus != 0) return;
  switch (code) {
    case ERAR_BAD_DATA: SetStatus(status::crcError); break;
    case ERAR_BAD_ARCHIVE: SetStatus(status::damaged); break;
    // Data the library cannot decode or decipher (the newer cipher, a
    // method it lacks): the archive is sound, the entry is not supported.
    case ERAR_UNKNOWN_FORMAT: SetStatus(status::notSupported); break;
    case ERAR_EOPEN:
    case ERAR_ECREATE:
    case ERAR_ECLOSE:
    case ERAR_EREAD:
    case ERAR_EWRITE: SetStatus(status::fileError); break;
    case ERAR_UNKNOWN: SetStatus(status::damaged); break;
    // Without the right password the entry's data cannot be checked: that
    // is reported as corrupt data, never as success.
    case ERAR_MISSING_PASSWORD:
    case ERAR_BAD_PASSWORD: SetStatus(status::crcError); break;
    default: break;
  }
}
