// rarfmt info ARCHIVE: what the plug-in answers about ARCHIVE through its
// listing: the solid flag, whether entries continue across volumes, and the
// first entry's unpack version and dictionary.
#include <cstdio>
#include <cstring>

#include "common/rar_blocks.h"
#include "host/archive_listing.h"
#include "host/commands.h"
#include "host/display_name.h"
#include "host/reading_session.h"

namespace {

// Entry flags: the data continues from the previous volume, into the next one.
constexpr uint32_t kSplitFlags = 0x0003;

// The first entry's version and dictionary; the dictionary field of a RAR 5
// entry says 4096 KB for every larger size too.
void PrintFirstEntry(const ArcFileEntry* first) {
  if (first == nullptr) {
    printf("unpack version: none (no entries)\n");
    printf("dictionary:     none\n");
    return;
  }
  const uint32_t version = first->unpVer;
  printf("unpack version: %u.%u%s\n", version / 10, version % 10, version > 20 ? " (newer than RAR 2.0: read only)" : "");
  const uint16_t flags = static_cast<uint16_t>(first->headFlags);
  const uint32_t kb = rar_block::DictionaryKbOfField(flags);
  if (rar_block::IsDirectoryField(flags))
    printf("dictionary:     none (the first entry is a directory)\n");
  else if (version >= 50 && kb == 4096)
    printf("dictionary:     4096 KB or more\n");
  else
    printf("dictionary:     %u KB\n", kb);
}

}  // namespace

int RunInfo(Plugin& plugin, int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "-q") == 0) {
    argv++;
    argc--;
  } else if (argc == 3 && strcmp(argv[2], "-q") == 0) {
    argc--;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: rarfmt info ARCHIVE\n");
    return 64;
  }
  ReadingSession session;
  session.options.archive = argv[1];
  const std::string& archive = session.options.archive;
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  RegisterReadingCallbacks(plugin, session);
  session.showProgress = false;

  int32_t status = 0;
  {
    const ArchiveListing listing(plugin);
    status = listing.status();
    if (status == 0) {
      bool split = false;
      for (const ArcFileEntry* e = listing.head(); e != nullptr; e = e->next) split = split || (e->headFlags & kSplitFlags) != 0;
      printf("archive:        %s\n", Printable(archive).c_str());
      printf("solid:          %s\n", listing.Info().field[kInfoSolid] ? "yes" : "no");
      printf("volume:         %s\n", split ? "yes" : "no");
      PrintFirstEntry(listing.head());
    }
  }
  plugin.DoneArcFile();
  return status != 0 ? ReportStatus(session, status) : 0;
}
