// The processors the process may run on.
#include "platform/win32/win32.h"

#include "platform/platform.h"

// The compressor keeps its state in thread-local variables with destructors.
// In a DLL built with mingw, the thread-local emulation frees their storage
// before those destructors run when a worker thread ends, and the process
// faults. Until that state is an object the workers own, the plug-in
// compresses on the host's thread here: one processor.
int CountUsableProcessors() { return 1; }

// What the affinity mask allows; for when workers can be used.
[[maybe_unused]] static int CountAffinityProcessors() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) == 0) return 1;
  int count = 0;
  for (; processMask != 0; processMask &= processMask - 1) count++;
  return count > 0 ? count : 1;
}
