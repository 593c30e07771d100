// DOS file times as the writers use them.
#pragma once
#include <cstdint>

#include "platform/file_io.h"

// Last-write time in local time as DOS date and time; out-of-range times
// give date 0x0041 and time 0. 0 or the system's error code.
int GetFileDosTime(FileHandle handle, uint16_t* date, uint16_t* time);
