// File times: DOS date and time in local time, Windows file times in UTC.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "common/civil_time.h"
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

namespace {

// The zone's offset from UTC at a moment. localtime_r() reads the zone once
// (tzset() below); mktime() would look at it again for every entry.
int64_t OffsetAt(int64_t seconds) {
  static const bool zoneRead = (tzset(), true);
  (void)zoneRead;
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (static_cast<int64_t>(t) != seconds || localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

int64_t DosToUnixTime(DosDateTime dos) {
  // Month 0 and 13..15 carry into the year around, as mktime() has them.
  int64_t year = (dos.date >> 9) + 1980;
  int month = (dos.date >> 5) & 15;
  if (month == 0) {
    month = 12;
    year--;
  } else if (month > 12) {
    month -= 12;
    year++;
  }
  const int64_t asUtc = civil::SecondsAsUtc(year, static_cast<unsigned>(month), dos.date & 31, dos.time >> 11,
                                            (dos.time >> 5) & 63, (dos.time & 31) * 2);
  // The offset at the local time read as UTC, then at the moment that gives.
  // A time the clocks skipped takes the earlier offset, as mktime() does.
  const int64_t first = OffsetAt(asUtc);
  const int64_t second = OffsetAt(asUtc - first);
  const int64_t check = first == second ? second : OffsetAt(asUtc - second);
  return asUtc - (check < second ? check : second);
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
