// File times: DOS date and time in local time, Windows file times in UTC.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/platform.h"

bool UnixTimeToDos(int64_t seconds, DosDateTime* out) {
  time_t t = static_cast<time_t>(seconds);
  // A time_t narrower than 64 bits would change a large value; the cast back shows the loss.
  if (static_cast<int64_t>(t) != seconds) return false;
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return false;
  int year = local.tm_year + 1900;
  // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one that fits.
  if (year < 1980 || year > 2107) return false;
  out->date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // Five bits hold the seconds in steps of two, so an odd second is rounded down: 04:05:07 is
  // stored as 4, 5 and 3 and reads back as 04:05:06.
  out->time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return true;
}

int64_t DosToUnixTime(DosDateTime dos) {
  struct tm local {};
  // tm_year counts from 1900: a stored 21 gives 101, the year 2001.
  local.tm_year = (dos.date >> 9) + 80;
  local.tm_mon = ((dos.date >> 5) & 15) - 1;
  local.tm_mday = dos.date & 31;
  local.tm_hour = dos.time >> 11;
  local.tm_min = (dos.time >> 5) & 63;
  local.tm_sec = (dos.time & 31) * 2;
  // Lets mktime work out whether summer time applied on that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

DosDateTime CurrentDosTime() {
  // Stays as the answer when the clock lies outside the DOS years.
  DosDateTime dos{0x0041, 0};
  UnixTimeToDos(static_cast<int64_t>(time(nullptr)), &dos);
  return dos;
}

int QueryFileDosTime(intptr_t handle, DosDateTime* out) {
  struct stat st;
  if (handle < 0 || handle > INT_MAX) return EBADF;
  if (fstat(static_cast<int>(handle), &st) != 0) return errno;
  if (!UnixTimeToDos(static_cast<int64_t>(st.st_mtime), out)) {
    out->date = kDosDateOutOfRange;
    out->time = 0;
  }
  return 0;
}

int SetFileWriteTime(const char* name, int64_t seconds) {
  char path[PATH_MAX];
  if (name == nullptr || !ToSystemPath(name, path, sizeof path)) return ENAMETOOLONG;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path, times, 0) == 0 ? 0 : errno;
}
