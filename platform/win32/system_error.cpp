// The reading library calls both Win32 and the C runtime: the first holds
// its error in the thread's last-error value, the second in errno.
#include "platform/win32/win32.h"

#include "platform/platform.h"

int LastSystemError() {
  const DWORD code = GetLastError();
  return code != 0 ? ErrnoFromWin32(code) : errno;
}

void ClearSystemError() {
  SetLastError(0);
  errno = 0;
}
