// Inside the self-extracting library: the host's callbacks as registered,
// the embedded stub program and the steps behind the exports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "rarfmt.h"
#include "unrar/os_file.h"

namespace sfxlib {

template <typename Proc>
struct Registered {
  HostValue host = 0;
  Proc proc = nullptr;
};

struct Callbacks {
  Registered<GetNextDiskProc> nextDisk;
  Registered<SfxProgressProc> sfxProgress;
  Registered<OkToReplaceProc> okToReplace;
  Registered<ProgressProc> progress;
  Registered<FileNameProc> fileName;
};
extern Callbacks callbacks;

// The stub program, built by the project and embedded at build time.
extern const unsigned char kStubImage[];
extern const size_t kStubImageSize;

// Answers of GetSfxHead2.
constexpr int32_t kHeadWritten = 1;
constexpr int32_t kHeadFailed = 0;
constexpr int32_t kHeadDeclined = 2;

// Answers of ResizeFile: the plug-in's archive status values.
constexpr int32_t kResizeOk = 0;
constexpr int32_t kResizeFileError = 5;
constexpr int32_t kResizeNoMemory = 8;
constexpr int32_t kResizeShortWrite = 101;
constexpr int32_t kResizeCancelled = 2926;
constexpr int32_t kResizeDamaged = 9964;
constexpr int32_t kResizeNotRar = 9970;
constexpr int32_t kResizeTooSmall = 32770;

int32_t WriteHead(const std::string& workName, int32_t request, const uint8_t* settings);
int32_t Resize(const std::string& sourceName, const std::string& destinationName, int64_t size);

// ---- Operating-system services beyond the reading library's file layer.

// Opens an existing file for writing without cutting it.
bool OsOpenForUpdate(unrar::OsFile& file, const std::string& name);
// Adds execute permission wherever there is read permission.
void OsMakeExecutable(const std::string& name);
// A find-data record of an existing file; false when there is none.
bool OsDescribeFile(const std::string& name, FileDescription* out);

}  // namespace sfxlib
