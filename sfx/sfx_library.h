// The self-extracting library JtLib40.kvq, loaded from the plug-in's own
// directory for one creation and freed again at its end.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

using GetSfxHead2Fn = int32_t(RARFMT_CALL*)(const char* workName, int32_t request, uint8_t* settings);
using ResizeFileFn = int32_t(RARFMT_CALL*)(const char* sourceName, const char* destinationName, int32_t size);
using SetNextDiskFn = int32_t(RARFMT_CALL*)(HostValue host, GetNextDiskProc proc);
using SetSfxProgressFn = int32_t(RARFMT_CALL*)(HostValue host, SfxProgressProc proc);
using SetOkToReplaceFn = int32_t(RARFMT_CALL*)(HostValue host, OkToReplaceProc proc);

// The request code GetSfxHead2 is called with.
constexpr int32_t kSfxHeadRequest = 4;

// Loads the library; nullptr when it cannot be loaded.
void* LoadSfxLibrary(const ArchiveContext& context);
void* BindSfxFunction(void* library, const char* name);
void FreeSfxLibrary(void* library);

// Tests load stand-in libraries from another directory; nullptr restores
// the plug-in's own directory.
void OverrideSfxLibraryDirectory(ArchiveContext& context, const char* directory);
