// The processors the process may run on.
#include "platform/win32/win32.h"

#include "platform/platform.h"

// What the affinity mask allows.
int CountUsableProcessors() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) == 0) return 1;
  int count = 0;
  for (; processMask != 0; processMask &= processMask - 1) count++;
  return count > 0 ? count : 1;
}
