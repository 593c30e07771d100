// File attributes and DOS file times as the writers use them.
#pragma once
#include <cstdint>

#include "interface/file_io.h"

int SetAttributes(const char* name, uint32_t attributes);   // 0 or the system's error code
int GetAttributes(const char* name, uint32_t* attributes);  // 0 or the system's error code
// Last-write time in local time as DOS date and time; out-of-range times
// give date 0x0041 and time 0. 0 or the system's error code.
int GetFileDosTime(FileHandle handle, uint16_t* date, uint16_t* time);
// The RAR FTIME field: time in the low 16 bits, date in the high. 0 or -1.
int GetFileDosDateTime(FileHandle handle, uint32_t* value);
