/*
 * Compares a file's first bytes with the known markers, to tell a damaged archive from a file that
 * never was one.
 */
#include "host/archive_marker.h"

#include <cstdio>
#include <cstring>

#include "rarfmt.h"

bool BeginsWithRarMarker(const std::string& path) {
  // "Rar!" 1A 07, then 00 (RAR 1.5 to 4.x) or 01 00 (RAR 5); "RE~^" for RAR 1.3/1.4.
  static const unsigned char kRar14[] = {0x52, 0x45, 0x7E, 0x5E};
  static const unsigned char kOld[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  static const unsigned char kRar5[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char head[8] = {};
  const size_t n = fread(head, 1, sizeof head, file);
  fclose(file);
  // The count read guards each comparison: a 7-byte file can match kOld but not the 8-byte kRar5.
  return (n >= sizeof kRar14 && memcmp(head, kRar14, sizeof kRar14) == 0) ||
         (n >= sizeof kOld && memcmp(head, kOld, sizeof kOld) == 0) ||
         (n >= sizeof kRar5 && memcmp(head, kRar5, sizeof kRar5) == 0);
}

int32_t StatusOfFileBeginning(const std::string& path, int32_t status) {
  // The file is opened only for kStatusNotRar.
  return status == kStatusNotRar && BeginsWithRarMarker(path) ? kStatusDamaged : status;
}
