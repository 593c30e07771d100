// rarfmt c ARCHIVE [-z FILE] [--entry NAME]: sets the archive's comment, or
// an entry's, from FILE or standard input. An empty text removes it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/change_wait.h"
#include "host/commands.h"
#include "host/reading_session.h"
#include "host/status_text.h"

namespace {

// Reads the whole new text before the archive is opened, so a text that cannot be read ends the
// command with the archive untouched. The text then goes to the plug-in as one MainComment, either
// with a mask list holding the single entry name or straight to the archive. The plug-in's status
// is fetched before DoneArcFile and becomes the exit code through ReportStatus.
const char kCommentUsage[] = "rarfmt c [--no-wait] ARCHIVE [-z FILE] [--entry NAME]";

// fread returns 0 at the end of the input and on an error alike, so ferror tells the two apart.
// What was read before an error stays in text.
bool ReadAll(FILE* in, std::string* text) {
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text->append(buffer, n);
  return ferror(in) == 0;
}

}  // namespace

int RunComment(Plugin& plugin, int argc, char** argv) {
  ChangeWait wait;
  wait.noWait = TakeNoWaitOption(&argc, argv);
  std::string archive, file, entry;
  bool fromFile = false, forEntry = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-q") == 0) continue;
    if (strcmp(argv[i], "-z") == 0 && i + 1 < argc) {
      file = argv[++i];
      // A FILE of "-" means standard input, so "-z -" acts as if -z were not given.
      fromFile = file != "-";
    } else if (strcmp(argv[i], "--entry") == 0 && i + 1 < argc) {
      entry = argv[++i];
      forEntry = true;
    } else if (archive.empty() && argv[i][0] != '-') {
      archive = argv[i];
    } else {
      fprintf(stderr, "usage: %s\n", kCommentUsage);
      return 64;
    }
  }
  if (archive.empty() || (forEntry && entry.empty())) {
    fprintf(stderr, "usage: %s\n", kCommentUsage);
    return 64;
  }
  std::string text;
  FILE* in = fromFile ? fopen(file.c_str(), "rb") : stdin;
  if (in == nullptr || !ReadAll(in, &text)) {
    fprintf(stderr, "rarfmt: %s: %s\n", fromFile ? file.c_str() : "standard input", strerror(errno));
    if (in != nullptr && in != stdin) fclose(in);
    return 3;
  }
  if (in != stdin) fclose(in);
  // The format's comments end at a zero byte.
  text.resize(strnlen(text.c_str(), text.size()));
  if (int code = 0; !OpenArchive(plugin, archive, &code)) return code;
  wait.archive = archive;
  RegisterChangeWait(plugin, &wait);
  // The data pointer borrows from text, which must stay unchanged until the comment is set. An
  // empty text becomes a null pointer with size 0.
  MainComment comment{text.empty() ? nullptr : text.data(), static_cast<int32_t>(text.size())};
  if (forEntry) {
    // Names take backslashes inside the plug-in; a slash is typed on POSIX.
    std::replace(entry.begin(), entry.end(), '/', '\\');
    FileMaskList list;
    plugin.InitFileMaskList(&list);
    plugin.AppendFileMask(entry.c_str(), &list);
    plugin.SetFileCommentsArc(&list, &comment);
    plugin.DoneFileMaskList(&list);
  } else {
    plugin.SetMainCommentArc(&comment);
  }
  const int32_t status = plugin.GetArchiveStatus();
  plugin.DoneArcFile();
  return ReportStatus(archive, status);
}
