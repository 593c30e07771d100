// JtLib40.kvq: supplies the program head of a self-extracting archive and
// writes the finished file, or a set of volumes, from the plug-in's work
// file. The exports keep the host's callbacks, which the resize step calls.
#include "sfxlib/library.h"
#include "unrar/os_file.h"

#if defined(_WIN32)
#define SFXLIB_EXPORT extern "C" __declspec(dllexport)
#else
#define SFXLIB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace sfxlib {
Callbacks callbacks;
}  // namespace sfxlib

namespace {

template <typename Proc>
int32_t Keep(sfxlib::Registered<Proc>& slot, HostValue host, Proc proc) {
  slot.host = host;
  slot.proc = proc;
  return 0;
}

}  // namespace

SFXLIB_EXPORT int32_t RARFMT_CALL GetSfxHead2(const char* workName, int32_t request, uint8_t* settings) {
  if (workName == nullptr || settings == nullptr) return sfxlib::kHeadFailed;
  return sfxlib::WriteHead(unrar::OsSystemPath(workName), request, settings);
}

SFXLIB_EXPORT int32_t RARFMT_CALL ResizeFile(const char* sourceName, const char* destinationName, int32_t size) {
  if (sourceName == nullptr || destinationName == nullptr) return sfxlib::kResizeFileError;
  // Sizes are unsigned 32-bit counts.
  return sfxlib::Resize(unrar::OsSystemPath(sourceName), unrar::OsSystemPath(destinationName),
                        static_cast<int64_t>(static_cast<uint32_t>(size)));
}

SFXLIB_EXPORT int32_t RARFMT_CALL SetGetNextDiskProc(HostValue host, GetNextDiskProc proc) {
  return Keep(sfxlib::callbacks.nextDisk, host, proc);
}
SFXLIB_EXPORT int32_t RARFMT_CALL SetSetSfxProgressProc(HostValue host, SfxProgressProc proc) {
  return Keep(sfxlib::callbacks.sfxProgress, host, proc);
}
SFXLIB_EXPORT int32_t RARFMT_CALL SetOkToReplaceProc(HostValue host, OkToReplaceProc proc) {
  return Keep(sfxlib::callbacks.okToReplace, host, proc);
}
SFXLIB_EXPORT int32_t RARFMT_CALL SetSetProgressProc(HostValue host, ProgressProc proc) {
  return Keep(sfxlib::callbacks.progress, host, proc);
}
SFXLIB_EXPORT int32_t RARFMT_CALL SetSetFileNameProc(HostValue host, FileNameProc proc) {
  return Keep(sfxlib::callbacks.fileName, host, proc);
}
