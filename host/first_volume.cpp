/*
 * Opens an archive for reading and, when it is a later volume of a set, switches to the set's
 * first volume. OpenFromFirstVolume opens the given name, has ContinuesAnotherVolume list it and
 * look at the first entry's flag, and if need be closes it and opens the name that FirstVolumeName
 * works out. On success an archive is left open in the plug-in and the caller's name is the one
 * that was opened.
 */
#include "host/first_volume.h"

#include <cstdio>

#include "host/archive_listing.h"
#include "host/display_name.h"
#include "host/reading_session.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kContinuedFromBefore = 0x0001;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the open archive's first entry continues from another volume;
// *status is the listing's.
bool ContinuesAnotherVolume(Plugin& plugin, int32_t* status) {
  RegisterNoVolumeSearch(plugin);
  RegisterArchiveReadWarning(plugin);
  const ArchiveListing listing(plugin);
  const bool continued = listing.head() != nullptr && (listing.head()->headFlags & kContinuedFromBefore) != 0;
  *status = listing.status();
  plugin.SetArchiveStatus(0);  // the check tells nothing more; the command lists again
  plugin.SetGetNextDiskProc(0, nullptr);
  return continued;
}

}  // namespace

std::string FirstVolumeName(const std::string& volume) {
  const size_t slash = volume.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = volume.find_last_of('.');
  // The last dot must belong to the file name and have exactly three characters after it, which
  // also makes ext[0] to ext[2] valid below.
  if (dot == std::string::npos || dot < base || dot + 4 != volume.size()) return "";
  const std::string ext = volume.substr(dot + 1);
  // New naming: STEM.partNNN.rar
  if (Lower(ext[0]) == 'r' && Lower(ext[1]) == 'a' && Lower(ext[2]) == 'r') {
    size_t start = dot;
    while (start > base && IsDigit(volume[start - 1])) start--;
    // Refuses a name with no digits before the dot, or with fewer than five characters before the
    // digits, where substr would reach outside the file name.
    if (start == dot || start < base + 5) return "";
    std::string part = volume.substr(start - 5, 5);
    for (char& c : part) c = Lower(c);
    if (part != ".part") return "";
    // Writes the number 1 at the old width: in "set.part07.rar" start is 8 and dot is 10, so one
    // zero and a 1 give "set.part01.rar".
    std::string first = volume.substr(0, start) + std::string(dot - start - 1, '0') + "1" + volume.substr(dot);
    return first;
  }
  // Old naming: STEM.rar, STEM.r00 .. STEM.r99, STEM.s00 ..
  if (IsDigit(ext[1]) && IsDigit(ext[2]) && Lower(ext[0]) >= 'r' && Lower(ext[0]) <= 'z')
    return volume.substr(0, dot) + (ext[0] >= 'A' && ext[0] <= 'Z' ? ".RAR" : ".rar");
  return "";
}

bool OpenFromFirstVolume(Plugin& plugin, std::string* archive, int* exitCode) {
  if (!OpenArchive(plugin, *archive, exitCode)) return false;
  int32_t checked = 0;
  const bool continued = ContinuesAnotherVolume(plugin, &checked);
  // An archive that cannot be read is said so now, not read again.
  if (checked == kStatusFileError) {
    plugin.DoneArcFile();
    *exitCode = ReportStatus(*archive, checked);
    return false;
  }
  if (!continued) return true;
  const std::string first = FirstVolumeName(*archive);
  NodeInfo node{};
  // A name equal to the given one does not count, as it would only open the same volume again.
  const bool found = !first.empty() && first != *archive &&
                     InspectNode(HostForm(first).c_str(), true, &node) == 0 && node.kind == NodeKind::file;
  if (!found) {
    plugin.DoneArcFile();
    fprintf(stderr, "rarfmt: %s continues another volume; open the first volume of the set%s%s%s\n",
            Printable(*archive).c_str(), first.empty() ? "" : " (", Printable(first).c_str(),
            first.empty() ? "" : ", which is not there)");
    *exitCode = kMissingVolumeExit;
    return false;
  }
  plugin.DoneArcFile();
  fprintf(stderr, "rarfmt: %s continues another volume; reading the set from its first volume, %s\n",
          Printable(*archive).c_str(), Printable(first).c_str());
  *archive = first;
  // The newly opened volume is not checked for continuing another, so there is one switch at most.
  return OpenArchive(plugin, *archive, exitCode);
}
