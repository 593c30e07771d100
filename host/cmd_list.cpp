// rarfmt l ARCHIVE [MASK...]: the archive's entries, one line each, and the
// totals of the plug-in's archive information block.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "common/rar_blocks.h"
#include "host/archive_listing.h"
#include "host/commands.h"
#include "host/first_volume.h"
#include "host/comments.h"
#include "host/display_name.h"
#include "host/entry_runs.h"
#include "host/selection.h"
#include "host/reading_session.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage = "rarfmt l ARCHIVE [-v] [-x MASK] [-P PASSWORD] [MASK...]";

// A code outside 0 and 20 to 24 prints as ?, so an unknown method does not stop the listing.
const char* MethodName(uint32_t methodCode) {
  switch (methodCode) {
    case 0: return "store";
    case 20: return "fastest";
    case 21: return "fast";
    case 22: return "normal";
    case 23: return "good";
    case 24: return "best";
    default: return "?";
  }
}

// A Unix host's attributes are a mode: its type bits mark a directory.
bool IsDirectory(const ArcFileEntry& e) {
  // The header's own directory mark wins over the attributes. Without it the bits 0xF000 must be
  // tested before 0x10, the Windows directory bit: the mode 0x81B4 is a regular file but has 0x10
  // set too, and would otherwise pass as a directory.
  if (rar_block::IsDirectoryField(static_cast<uint16_t>(e.headFlags))) return true;
  if ((e.attributes & 0xF000) != 0) return (e.attributes & 0xF000) == 0x4000;
  return (e.attributes & 0x10) != 0;
}

// Windows attributes as letters; a Unix host's mode as rwx.
std::string AttributeText(const ArcFileEntry& e) {
  uint32_t a = e.attributes;
  // The same 0xF000 test as in IsDirectory picks the reading; 0xA000 is a symbolic link.
  if ((a & 0xF000) != 0) {
    std::string mode = (a & 0xF000) == 0x4000 ? "d" : (a & 0xF000) == 0xA000 ? "l" : "-";
    const char* rwx = "rwxrwxrwx";
    // Bit 8 is the owner's read permission and bit 0 the others' execute permission, so 8 - bit
    // walks the letters from left to right: 0x81A4 gives -rw-r--r--. Bits 9 to 11 are not shown.
    for (int bit = 8; bit >= 0; bit--) mode += (a >> bit) & 1 ? rwx[8 - bit] : '-';
    return mode;
  }
  std::string text = "......";
  const char letters[] = {'R', 'H', 'S', 'V', 'D', 'A'};
  // Letter and column share the bit number, so each attribute keeps its place: 0x21 gives R....A.
  // The dots, the letters and the loop limit must stay equal in number.
  for (int bit = 0; bit < 6; bit++) {
    if ((a >> bit) & 1) text[static_cast<size_t>(bit)] = letters[bit];
  }
  return text;
}

// E encrypted, S solid, < continued from the previous volume, > continued in the next.
std::string FlagText(const ArcFileEntry& e) {
  // Four fixed columns: an unencrypted entry with headFlags 0x12 gives .S.>
  std::string f;
  f += e.encrypted ? 'E' : '.';
  f += (e.headFlags & 0x10) != 0 ? 'S' : '.';
  f += (e.headFlags & 0x01) != 0 ? '<' : '.';
  f += (e.headFlags & 0x02) != 0 ? '>' : '.';
  return f;
}

// Packed size as a percentage of the unpacked size, in 64 bits throughout:
// sizes past 4 GB, or a tiny file with a huge packed size, neither wrap nor
// turn negative.
uint64_t Ratio(uint64_t packed, uint64_t unpacked) {
  if (unpacked == 0) return 0;
  // The exact path, taken while the product fits 64 bits. The division truncates: 2 bytes of 3
  // give 66.
  if (packed <= UINT64_MAX / 100) return packed * 100 / unpacked;
  return static_cast<uint64_t>(static_cast<long double>(packed) * 100 / static_cast<long double>(unpacked));
}

const char* KindName(int32_t kind, int32_t version) {
  switch (kind) {
    case 4: return version < 15 ? "RAR 1.3/1.4 (read only)" : "RAR 1.5";
    case 5: return "RAR 2.0";
    case 6: return "newer than RAR 2.0 (read only)";
    default: return "unknown";
  }
}

const char* HostName(int32_t code) {
  switch (code) {
    case 1: return "MS-DOS";
    case 2: return "OS/2";
    case 3: return "Win32";
    case 5: return "Unix";
    case 6: return "Mac OS";
    case 16: return "BeOS";
    default: return "-";
  }
}

// The plug-in turns the host value of file records into its host code and
// leaves directory records with the value the archive stores (0 MS-DOS,
// 1 OS/2, 2 Win32, 3 Unix, 4 Mac OS, 5 BeOS); both are named alike.
const char* HostNameOf(const ArcFileEntry& e) {
  constexpr int32_t codes[] = {1, 2, 3, 5, 6, 16};
  if (IsDirectory(e) && e.hostOs < sizeof codes / sizeof codes[0]) return HostName(codes[e.hostOs]);
  return HostName(static_cast<int32_t>(e.hostOs));
}

// Lines of a comment, indented under what they belong to; control
// characters escaped.
void PrintComment(const std::string& comment, const char* indent) {
  size_t start = 0;
  while (start <= comment.size()) {
    size_t end = comment.find_first_of("\r\n", start);
    if (end == std::string::npos) end = comment.size();
    printf("%s%s\n", indent, Printable(comment.substr(start, end - start)).c_str());
    if (end >= comment.size()) break;
    start = end + (comment.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (start == comment.size()) break;  // a final line end ends the last line
  }
}

struct Totals {
  uint64_t packed = 0;
  uint64_t unpacked = 0;
  int32_t files = 0;
};

// The entry table (with -v the technical one), the totals of what it shows,
// the comment and the archive's details when the listing succeeded.
void PrintListing(const std::string& archive, const std::vector<const ArcFileEntry*>& shownEntries,
                  const std::vector<size_t>& indexes, int32_t status, const ArchiveInfo& info,
                  const ArchiveComments& comments, bool technical) {
  printf("Archive: %s\n", archive.c_str());
  if (!comments.archive.empty()) {
    printf("Comment:\n");
    PrintComment(comments.archive, "  ");
  }
  printf("\n");
  if (technical) {
    printf("%12s %12s %-8s  %-16s  %-10s %-7s %-6s %4s %-6s  %s\n", "Size", "Packed", "CRC", "Modified",
           "Attributes", "Host", "Method", "Ver", "Flags", "Name");
  } else {
    printf("%12s %12s %5s  %-16s  %-10s %-7s %4s %-4s  %s\n", "Size", "Packed", "Ratio", "Modified", "Attributes",
           "Method", "Ver", "Flag", "Name");
  }
  printf("%s\n", std::string(96, '-').c_str());
  Totals totals;
  for (size_t k = 0; k < shownEntries.size(); k++) {
    const ArcFileEntry* e = shownEntries[k];
    bool dir = IsDirectory(*e);
    if (!dir) {
      totals.packed += e->packSize;
      totals.unpacked += e->unpSize;
      totals.files++;
    }
    std::string size = dir ? "<dir>" : std::to_string(e->unpSize);
    char shown[sizeof e->entryName];
    if (!ToSystemPath(e->entryName, shown, sizeof shown)) snprintf(shown, sizeof shown, "%s", e->entryName);
    const std::string name = Printable(shown);
    if (technical) {
      const size_t index = indexes[k];
      char crc[16] = "-";
      if (index < comments.crcs.size()) snprintf(crc, sizeof crc, "%08X", comments.crcs[index]);
      printf("%12s %12" PRIu64 " %-8s  %-16s  %-10s %-7s 0x%02X   %2u.%u 0x%04X  %s\n", size.c_str(), e->packSize, crc,
             FormatDosTime(e->fileTime).c_str(), AttributeText(*e).c_str(), HostNameOf(*e),
             e->method, e->unpVer / 10, e->unpVer % 10, e->headFlags, name.c_str());
      if (index < comments.entries.size() && !comments.entries[index].empty())
        PrintComment(comments.entries[index], "              comment: ");
    } else {
      std::string ratio = dir ? "" : std::to_string(Ratio(e->packSize, e->unpSize)) + "%";
      printf("%12s %12" PRIu64 " %5s  %-16s  %-10s %-7s %2u.%u %-4s  %s\n", size.c_str(), e->packSize,
             ratio.c_str(), FormatDosTime(e->fileTime).c_str(), AttributeText(*e).c_str(), MethodName(e->methodCode),
             e->unpVer / 10, e->unpVer % 10, FlagText(*e).c_str(), name.c_str());
    }
  }
  printf("%s\n", std::string(96, '-').c_str());
  // After damage the totals are those of what could be listed.
  printf("%12" PRIu64 " %12" PRIu64 " %4" PRIu64 "%%  %d file%s\n", totals.unpacked, totals.packed,
         Ratio(totals.packed, totals.unpacked), totals.files, totals.files == 1 ? "" : "s");
  if (status == 0) {
    printf("\n");
    printf("Format:      %s, version %d.%d to extract\n", KindName(info.field[kInfoKind], info.field[kInfoVersionMajor] * 10 + info.field[kInfoVersionMinor]),
           info.field[kInfoVersionMajor], info.field[kInfoVersionMinor]);
    printf("Dictionary:  %d KB\n", info.field[kInfoDictionary]);
    printf("Solid:       %s\n", info.field[kInfoSolid] ? "yes" : "no");
    printf("Encrypted:   %s\n", info.field[kInfoEncrypted] ? "yes" : "no");
    printf("Recovery:    %s\n", info.field[kInfoRecovery] ? "yes" : "no");
    printf("Locked:      %s\n", info.field[kInfoLocked] ? "yes" : "no");
    // Only what the main header says: the data itself is not checked.
    if (info.field[kInfoAuthenticity]) printf("Authenticity: the archive says it carries authenticity data (not checked)\n");
    printf("Host:        %s\n", HostName(info.field[kInfoHostCode]));
  }
}

}  // namespace

int RunList(Plugin& plugin, int argc, char** argv) {
  ReadingSession session;
  if (!ParseReadingArguments(argc, argv, false, kUsage, &session.options)) return 64;
  const std::string& archive = session.options.archive;
  if (int code = 0; !OpenFromFirstVolume(plugin, &session.options.archive, &code)) return code;
  RegisterReadingCallbacks(plugin, session);
  session.showProgress = false;

  int32_t status = 0;
  int unmatched = 0;
  {
    // Every entry, chosen by the host as the other reading commands choose.
    const ArchiveListing listing(plugin);
    status = listing.status();
    const ArchiveInfo info = listing.Info();
    std::vector<ListedEntry> entries;
    std::vector<const ArcFileEntry*> records;
    for (const ArcFileEntry* e = listing.head(); e != nullptr; e = e->next) {
      ListedEntry entry;
      entry.name = UserForm(e->entryName);
      entry.directory = IsDirectory(*e);
      entries.push_back(entry);
      records.push_back(e);
    }
    const Selection selection = SelectEntries(entries, session.options.masks, session.options.excludes, false);
    unmatched = ReportUnmatched(archive, selection);
    std::vector<const ArcFileEntry*> shown;
    for (size_t index : selection.chosen) shown.push_back(records[index]);
    const ArchiveComments comments = ReadComments(plugin, archive);
    // What the second reading could not read is a read error all the same.
    if (status == 0 && comments.readFailed) status = kStatusFileError;

    // A listing that failed part-way still shows the entries it found.
    if (status == 0 || listing.head() != nullptr)
      PrintListing(archive, shown, selection.chosen, status, info, comments, session.options.verbose);
  }
  plugin.DoneArcFile();
  if (status != 0) return ReportStatus(session, status);
  return unmatched > 0 ? 2 : 0;
}
