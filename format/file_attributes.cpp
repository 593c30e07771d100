#include "format/file_attributes.h"

#include "platform/platform.h"

int SetAttributes(const char* name, uint32_t attributes) { return ChangeAttributes(name, attributes); }

int GetAttributes(const char* name, uint32_t* attributes) { return QueryAttributes(name, attributes); }

int GetFileDosTime(FileHandle handle, uint16_t* date, uint16_t* time) {
  DosDateTime dos{};
  int result = QueryFileDosTime(handle, &dos);
  if (result != 0) return result;
  *date = dos.date;
  *time = dos.time;
  return 0;
}

int GetFileDosDateTime(FileHandle handle, uint32_t* value) {
  uint16_t date = 0;
  uint16_t time = 0;
  if (GetFileDosTime(handle, &date, &time) != 0) return -1;
  *value = static_cast<uint32_t>(date) << 16 | time;
  return 0;
}
