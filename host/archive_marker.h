// Whether a file the plug-in calls "not a RAR archive" begins as one: then it
// is a damaged archive, and is said to be.
#pragma once
#include <cstdint>
#include <string>

// True when the file begins with the RAR marker of any version.
bool BeginsWithRarMarker(const std::string& path);
// The status to report: kStatusNotRar becomes kStatusDamaged for a file that
// begins with a marker; any other status stays.
int32_t StatusOfFileBeginning(const std::string& path, int32_t status);
