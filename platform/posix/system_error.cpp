/*
 * Reads and resets the calling thread's errno for portable callers.
 */
#include <cerrno>

#include "platform/platform.h"

int LastSystemError() { return errno; }

void ClearSystemError() { errno = 0; }
