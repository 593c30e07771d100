// rarfmt info ARCHIVE: opens the archive with the plug-in and shows what its
// probe learnt: the marker offset (the length of a program stub in front),
// the solid and volume flags, the first entry's unpack version and dictionary.
#include <cstdio>

#include "common/little_endian.h"
#include "common/rar_blocks.h"
#include "format/probe.h"
#include "format/probe_newer.h"
#include "host/commands.h"
#include "host/status_text.h"
#include "interface/context.h"
#include "interface/file_io.h"

namespace {

// The dictionary field of the first entry's flags, in KB; 0 for a directory.
int32_t FirstEntryDictionary(FileHandle handle, int32_t entryOffset) {
  uint8_t flags[2];
  if (FileSeek(handle, entryOffset + 3, 0) < 0 || FileRead(flags, 2, handle) != 2) return 0;
  return static_cast<int32_t>(rar_block::DictionaryKbOfField(le::Load16(flags)));
}

}  // namespace

int RunInfo(Plugin& plugin, int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: rarfmt info ARCHIVE\n");
    return 64;
  }
  const char* name = argv[1];
  plugin.InitArcFile(name);
  int32_t status = plugin.GetArchiveStatus();
  plugin.DoneArcFile();
  if (status != 0) {
    fprintf(stderr, "rarfmt: %s: %s\n", name, StatusSentence(status));
    return ExitCodeForStatus(status);
  }

  // The plug-in accepted the file; read the details with the same probe.
  FileHandle handle = FileOpen(name, "rb");
  int32_t mainOffset = 0;
  int32_t mainSize = 0;
  int32_t entryOffset = 0;
  context.solidArchive = context.volumeArchive = context.archiveVersion = 0;
  // RAR 5 archives and long stubs are found by the second search, as the
  // plug-in finds them.
  const bool first = handle != kInvalidHandle && FindMainHeader(handle, &mainOffset, &mainSize);
  if (handle == kInvalidHandle || (!first && !FindArchiveInFirstMegabyte(handle))) {
    if (handle != kInvalidHandle) FileClose(handle);
    fprintf(stderr, "rarfmt: %s: %s\n", name, StatusSentence(kStatusNotRar));
    return ExitCodeForStatus(kStatusNotRar);
  }
  if (first) {
    context.mainHeaderOffset = mainOffset;
    context.mainHeaderSize = mainSize;
  }
  const bool rar5 = context.archiveVersion == kRar5Version;
  int found = rar5 ? 0 : FindFirstEntry(handle, &entryOffset);
  int32_t dictionary = found ? FirstEntryDictionary(handle, entryOffset) : 0;
  FileClose(handle);

  printf("archive:        %s\n", name);
  printf("marker offset:  %d\n", context.markerOffset);
  printf("solid:          %s\n", context.solidArchive ? "yes" : "no");
  printf("volume:         %s\n", context.volumeArchive ? "yes" : "no");
  if (found) {
    printf("unpack version: %d.%d\n", context.archiveVersion / 10, context.archiveVersion % 10);
    if (context.solidArchive && context.archiveVersion > 15)
      printf("dictionary:     %d KB\n", context.archiveDictionary < 64 ? 64 : context.archiveDictionary);
    else if (dictionary != 0)
      printf("dictionary:     %d KB\n", dictionary);
    else
      printf("dictionary:     none (the first entry is a directory)\n");
  } else if (rar5) {
    printf("unpack version: 5.0 (a RAR 5 archive: read only)\n");
    printf("dictionary:     see the listing\n");
  } else {
    printf("unpack version: none (no plain entry header found)\n");
    printf("dictionary:     none\n");
  }
  return 0;
}
