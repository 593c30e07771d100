/*
 * Reads a file's last-write time in DOS form, leaving both outputs untouched on failure.
 */
#include "format/file_attributes.h"

#include "platform/platform.h"

int GetFileDosTime(FileHandle handle, uint16_t* date, uint16_t* time) {
  DosDateTime dos{};
  int result = QueryFileDosTime(handle, &dos);
  if (result != 0) return result;
  *date = dos.date;
  *time = dos.time;
  return 0;
}
