#include "host/reading_session.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/archive_marker.h"
#include "host/display_name.h"
#include "host/progress_line.h"
#include "host/replace_question.h"
#include "host/status_text.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

bool showStatusNumbers = false;  // -v
int archiveReadReason = 0;       // why reading the archive failed, as the plug-in said

// The host value is the address set by RegisterReadingCallbacks, so the session must stay in place
// for as long as callbacks can arrive.
ReadingSession& Of(HostValue host) { return *reinterpret_cast<ReadingSession*>(host); }

std::string FormatFileTime(const uint32_t fileTime[2]) {
  std::time_t seconds = static_cast<std::time_t>(FileTimeToUnixTime(fileTime));
  const std::tm* local = std::localtime(&seconds);  // the host runs one thread
  // localtime returns null for a time it cannot represent.
  if (local == nullptr) return "?";
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
  return text;
}

void DrawProgress(ReadingSession& s) {
  if (!s.showProgress) return;
  int32_t overall = s.totalBytes != 0 ? static_cast<int32_t>(s.doneBytes * 100 / s.totalBytes) : s.percent;
  if (overall > 100) overall = 100;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.started).count();
  // Nothing new to draw: the same percentage and name, and the speed shown lately.
  if (s.barShown && overall == s.shownPercent && s.current == s.shownName && seconds < s.shownAt + 0.5) return;
  s.shownPercent = overall;
  s.shownName = s.current;
  s.shownAt = seconds;
  const int columns = TerminalColumns();
  std::string line = FormatProgressLine({overall, s.current, seconds, s.doneBytes, s.totalBytes}, columns);
  line.resize(static_cast<size_t>(columns > 12 ? columns - 1 : 11), ' ');
  fprintf(stderr, "\r%s", line.c_str());
  fflush(stderr);
  s.barShown = true;
}

// The final component of a name with either separator.
std::string FinalName(const std::string& name) {
  size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

int32_t RARFMT_CALL OnFileName(HostValue host, const char* fromName, const char* toName) {
  ReadingSession& s = Of(host);
  s.currentEntry = fromName[0] == '\\' ? fromName + 1 : fromName;
  s.current = ShownPath(s.currentEntry);
  s.destination = toName != nullptr ? toName : "";
  // A name the system cannot create as it stands (a device name, a trailing
  // dot) is created under another one: say which.
  std::string entryName = s.currentEntry;
  while (!entryName.empty() && entryName.back() == '\\') entryName.pop_back();
  if (!s.destination.empty() && !entryName.empty() && FinalName(s.destination) != FinalName(entryName)) {
    ClearProgress(s);
    fprintf(stderr, "rarfmt: %s: extracted as %s (the system does not allow the name as it is)\n", s.current.c_str(),
            ShownPath(FinalName(s.destination)).c_str());
  }
  s.percent = 0;
  s.entries++;
  DrawProgress(s);
  return 0;
}

int32_t RARFMT_CALL OnProgress(HostValue host, int32_t percent, int32_t byteCount) {
  ReadingSession& s = Of(host);
  s.percent = percent;
  // A negative count would wrap to a huge value when converted to unsigned.
  if (byteCount > 0) s.doneBytes += static_cast<uint64_t>(byteCount);
  DrawProgress(s);
  // An interrupt reaches the plug-in through this result: 0 after one, 1 otherwise.
  return WasInterrupted() ? 0 : 1;
}

int32_t RARFMT_CALL OnSignal(HostValue host, uint32_t sizeLow, uint32_t sizeHigh, int32_t code) {
  ReadingSession& s = Of(host);
  uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  if (code == 2 || code == 11) {
    s.totalBytes = size;  // the whole run
  } else if (code == 7 || code == 13) {
    // The new size is added to what is already done because doneBytes is not reset between
    // entries: 500 bytes done and an entry of 200 give a total of 700.
    s.totalBytes = s.doneBytes + size;  // a volume set announces each entry
  }
  return 0;
}

// 0 replace, 1 skip, 2 cancel.
int32_t AskOverwrite(ReadingSession& s, FileDescription* existing, FileDescription* replacing) {
  if (s.options.overwrite == OverwriteRule::all) return 0;
  if (s.options.overwrite == OverwriteRule::never) return 1;
  ClearProgress(s);
  if (!s.askOnTerminal) {
    fprintf(stderr, "rarfmt: %s exists; kept (use -y to replace existing files)\n", ShownPath(replacing->name).c_str());
    return 1;
  }
  uint64_t oldSize = (static_cast<uint64_t>(existing->sizeHigh) << 32) | existing->sizeLow;
  fprintf(stderr, "\n%s already exists (%" PRIu64 " bytes, %s).\n", ShownPath(replacing->name).c_str(), oldSize,
          FormatFileTime(existing->lastWriteTime).c_str());
  fprintf(stderr, "Replace it with the archived file (%u bytes, %s)?\n", replacing->sizeLow,
          FormatFileTime(replacing->lastWriteTime).c_str());
  switch (AskReplace()) {
    case 'y': return 0;
    case 'n': return 1;
    case 'a': s.options.overwrite = OverwriteRule::all; return 0;
    case 'v': s.options.overwrite = OverwriteRule::never; return 1;
    default: return 2;
  }
}

// 0 replace, 1 skip, 2 cancel.
int32_t RARFMT_CALL OnOverwrite(HostValue host, FileDescription* existing, FileDescription* replacing) {
  ReadingSession& s = Of(host);
  if (WasInterrupted()) return 2;
  int32_t answer = AskOverwrite(s, existing, replacing);
  // Counts files kept by rule as well as those kept by an answer.
  if (answer == 1) s.kept++;
  return answer;
}

// 1 a password is in the buffer, 0 cancel, other: no password.
int32_t RARFMT_CALL OnPassword(HostValue host, char* buffer, const char* archiveFileName, int32_t) {
  ReadingSession& s = Of(host);
  constexpr size_t kBufferSize = 272;
  if (!s.options.havePassword) {
    ClearProgress(s);
    if (!s.askOnTerminal) {
      // Said once; the run ends here instead of failing every entry.
      fprintf(stderr, "rarfmt: %s: a password is needed (give -P)\n", archiveFileName);
      s.passwordMissing = true;
      return 0;
    }
    std::string line;
    if (!ReadHiddenLine(("Password for " + std::string(archiveFileName) + ": ").c_str(), &line)) return 0;
    if (line.empty()) return 0;  // an empty answer cancels
    s.options.password = line;
    s.options.havePassword = true;
  }
  snprintf(buffer, kBufferSize, "%s", s.options.password.c_str());
  return 1;
}

// 0 look again in the directory now in the buffer; other: cancel.
int32_t RARFMT_CALL OnNextDisk(HostValue host, char* directory, int32_t, int32_t volume, int32_t) {
  ReadingSession& s = Of(host);
  constexpr size_t kBufferSize = 272;
  ClearProgress(s);
  const std::string where = ShownPath(directory[0] != '\0' ? directory : ".");
  s.missingVolume = volume;
  s.missingIn = where;
  if (!s.askOnTerminal) return 1;
  const auto answered = s.volumeAnswers.find(volume);
  if (answered != s.volumeAnswers.end()) {
    // Asked before: an empty answer stands, a directory is looked in again
    // (a second question only when the volume is not there either).
    if (answered->second.empty() || answered->second == directory) return 1;
    snprintf(directory, kBufferSize, "%s", answered->second.c_str());
    s.missingVolume = 0;
    return 0;
  }
  fprintf(stderr, "\nVolume %d is not in %s.\nDirectory that holds it (empty to stop): ", volume,
          where == "." ? "the current directory" : where.c_str());
  fflush(stderr);
  std::string line;
  const bool given = ReadLine(&line) && !line.empty() && !WasInterrupted();
  s.volumeAnswers[volume] = given ? HostForm(line) : std::string();
  if (!given) return 1;
  snprintf(directory, kBufferSize, "%s", s.volumeAnswers[volume].c_str());
  s.missingVolume = 0;
  return 0;
}

const char kRefusedWhyUnknown[] =
    "it is a link that would point outside the output directory, or the system refuses to create it";

// Why nothing could be made at the destination: what stands there or in
// the way of its directories.
std::string WhyNotCreated(const std::string& destination) {
  if (destination.empty()) return "the name does not fit in a path";
  NodeInfo node{};
  if (InspectNode(destination.c_str(), false, &node) == 0) {
    if (node.kind == NodeKind::link) return "a link stands in its way, or it is a link that would point outside the output directory";
    if (node.kind == NodeKind::directory) return "a directory of that name stands in its way";
    if (node.kind == NodeKind::file) return "a file of that name stands in its way, and cannot be replaced";
    if (node.kind == NodeKind::other) return std::string("a ") + node.typeName + " of that name stands in its way";
  }
  std::string parent = destination;
  for (;;) {
    size_t slash = parent.find_last_of("\\/");
    if (slash == std::string::npos || slash == 0) break;
    parent.resize(slash);
    if (InspectNode(parent.c_str(), false, &node) != 0) continue;
    if (node.kind == NodeKind::file) return "the file " + ShownPath(parent) + " stands where its directory should be";
    if (node.kind == NodeKind::link) return "a link stands in its way, in the place of " + ShownPath(parent);
    break;
  }
  return kRefusedWhyUnknown;
}

// Before there is a session: only why reading the archive failed.
int32_t RARFMT_CALL OnArchiveWarning(HostValue, int32_t code) {
  if (code >= kWarningArchiveNotRead && code < kWarningLinkRefused) archiveReadReason = code - kWarningArchiveNotRead;
  return 0;
}

// Why the next entry is left out: the system's reason, or 0 for a link.
int32_t RARFMT_CALL OnWarning(HostValue host, int32_t code) {
  if (host == 0) return 0;  // a session's callback outlives it; its host value does not
  if (code == kWarningHeaderDamaged) {
    ReadingSession& s = Of(host);
    ClearProgress(s);
    const std::string after = s.currentEntry.empty() ? "the archive's start" : ShownPath(s.currentEntry.c_str());
    fprintf(stderr, "rarfmt: %s: a damaged header after %s; going on at the next header that checks\n",
            s.options.archive.c_str(), after.c_str());
  } else if (code >= kWarningLinkRefused) {
    Of(host).linkRefusal = code - kWarningLinkRefused;
  } else if (code >= kWarningArchiveNotRead) {
    archiveReadReason = code - kWarningArchiveNotRead;
  } else if (code >= kWarningEntryNotRead) {
    Of(host).notReadReason = code - kWarningEntryNotRead;
  } else if (code >= kWarningEntryNotCreated) {
    Of(host).notCreatedReason = code - kWarningEntryNotCreated;
  }
  return 0;
}

// Why a test says that extraction would refuse an entry.
const char* LinkRefusalText(int kind) {
  switch (kind) {
    case kLinkRefusedOutside: return "it is a link that would point outside the output directory (its target is absolute or leads out of it)";
    case kLinkRefusedWindowsPlace: return "it is a junction or a link to a Windows drive, a place outside the output directory";
    case kLinkRefusedMissingEntry: return "it is a hard link or copy of an entry that is not extracted as a file before it";
  }
  return "it is a link that must be refused";
}

// An entry the plug-in could not extract: say which and why, and go on.
// What stands in its way is looked at here; the system's reason, when the
// plug-in gave one, is added to it.
int32_t RARFMT_CALL OnRefused(HostValue host, const char* fileName) {
  ReadingSession& s = Of(host);
  ClearProgress(s);
  const int reason = s.notCreatedReason;
  s.notCreatedReason = -1;
  if (s.linkRefusal > 0) {
    // The archive's own entry is the cause, whatever stands in the output directory.
    fprintf(stderr, "rarfmt: %s: %s: %s\n", ShownPath(fileName).c_str(), s.testing ? "x would refuse it" : "not extracted",
            LinkRefusalText(s.linkRefusal));
    s.linkRefusal = 0;
    s.refused++;
    return 1;
  }
  std::string why = WhyNotCreated(s.destination);
  if (reason > 0) {
    if (why == kRefusedWhyUnknown) why = "the system refuses to create it";
    why += std::string(" (") + ErrorText(reason) + ")";
    s.notCreated++;
  }
  fprintf(stderr, "rarfmt: %s: not extracted: %s\n", ShownPath(fileName).c_str(), why.c_str());
  s.refused++;
  return 1;
}

}  // namespace

bool ParseReadingArguments(int argc, char** argv, bool allowOutput, const char* usage, ReadingOptions* out,
                           bool allowLinkOption) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!optionsEnd && a[0] == '-' && a[1] != '\0') {
      if (strcmp(a, "--") == 0) {
        optionsEnd = true;
      } else if (strcmp(a, "-y") == 0) {
        out->overwrite = OverwriteRule::all;
      } else if (strcmp(a, "-n") == 0) {
        out->overwrite = OverwriteRule::never;
      } else if (strcmp(a, "-q") == 0) {
        out->quiet = true;
      } else if (strcmp(a, "--links-outside") == 0 && (allowOutput || allowLinkOption)) {
        out->linksOutside = true;
      } else if (strcmp(a, "-v") == 0) {
        out->verbose = true;
        showStatusNumbers = true;
      } else if (strcmp(a, "-x") == 0 && i + 1 < argc) {
        out->excludes.push_back(argv[++i]);
      } else if (strncmp(a, "-x", 2) == 0 && a[2] != '\0') {
        out->excludes.push_back(a + 2);
      } else if ((strcmp(a, "-P") == 0 || (strcmp(a, "-o") == 0 && allowOutput)) && i + 1 < argc) {
        if (a[1] == 'P') {
          out->password = argv[++i];
          out->havePassword = true;
        } else {
          out->outputDir = argv[++i];
        }
      } else if (strncmp(a, "-P", 2) == 0 && a[2] != '\0') {
        out->password = a + 2;
        out->havePassword = true;
      } else {
        fprintf(stderr, "rarfmt: unknown or incomplete option '%s'\nusage: %s\n", a, usage);
        return false;
      }
    } else if (out->archive.empty()) {
      out->archive = a;
    } else {
      out->masks.push_back(a);
    }
  }
  if (out->archive.empty()) {
    fprintf(stderr, "rarfmt: an archive name is needed\nusage: %s\n", usage);
    return false;
  }
  return true;
}

bool OpenArchive(Plugin& plugin, const std::string& archive, int* exitCode) {
  // Only a regular file is an archive: a FIFO or device could block or
  // never end. A directory or a missing name gets its own sentence, where
  // the plug-in's status would only say "no such file".
  NodeInfo node{};
  const int error = InspectNode(HostForm(archive).c_str(), true, &node);
  if (error != 0 || node.kind == NodeKind::missing) {
    fprintf(stderr, "rarfmt: %s: no such archive\n", Printable(archive).c_str());
    *exitCode = 2;
    return false;
  }
  if (node.kind == NodeKind::directory) {
    fprintf(stderr, "rarfmt: %s is a directory, not an archive\n", Printable(archive).c_str());
    *exitCode = 3;
    return false;
  }
  if (node.kind == NodeKind::other) {
    fprintf(stderr, "rarfmt: %s: a %s, not a regular file; an archive must be one\n", Printable(archive).c_str(),
            node.typeName);
    *exitCode = 3;
    return false;
  }
  plugin.InitArcFile(HostForm(archive).c_str());
  int32_t status = plugin.GetArchiveStatus();
  // On success the archive stays open and the caller has to end its use with DoneArcFile; on
  // failure that is done here, after the status has been read.
  if (status == 0) return true;
  plugin.DoneArcFile();
  *exitCode = ReportStatus(archive, status);
  return false;
}

void RegisterArchiveReadWarning(Plugin& plugin) { plugin.SetSetWarningProc(0, OnArchiveWarning); }

void RegisterReadingCallbacks(Plugin& plugin, ReadingSession& s) {
  s.askOnTerminal = IsTerminal(Stream::input) && IsTerminal(Stream::error);
  s.showProgress = IsTerminal(Stream::error) && !s.options.quiet;
  HostValue host = reinterpret_cast<HostValue>(&s);
  plugin.SetSetFileNameProc(host, OnFileName);
  plugin.SetSetProgressProc(host, OnProgress);
  plugin.SetSetSignalProc(host, OnSignal);
  plugin.SetOkToReplaceProc(host, OnOverwrite);
  plugin.SetSetCryptKeyProc(host, OnPassword);
  plugin.SetGetNextDiskProc(host, OnNextDisk);
  plugin.SetSkipFileProc(host, OnRefused);
  plugin.SetSetWarningProc(host, OnWarning);
}

void ClearProgress(ReadingSession& s) {
  if (!s.barShown) return;
  // Blanks overwrite the line up to one column short of the width, because filling the last column
  // could move the cursor to the next line.
  fprintf(stderr, "\r%*s\r", TerminalColumns() - 1, "");
  fflush(stderr);
  // Also makes DrawProgress draw again when neither name nor percentage has changed.
  s.barShown = false;
}

int ReportStatus(const std::string& archive, int32_t status) {
  if (status == 0) return 0;
  status = StatusOfFileBeginning(archive, status);
  // A read that failed is named with the system's reason when reading the
  // archive again fails too (a fault that came and went has none to give).
  int readError = status == kStatusFileError ? ProbeReadable(HostForm(archive).c_str()) : 0;
  if (status == kStatusFileError && readError == 0) readError = archiveReadReason;
  if (readError != 0) {
    fprintf(stderr, "rarfmt: %s: the archive cannot be read (%s)%s\n", Printable(archive).c_str(), ErrorText(readError),
            showStatusNumbers ? " (status 5)" : "");
    return ExitCodeForStatus(status);
  }
  if (showStatusNumbers) {
    fprintf(stderr, "rarfmt: %s: %s (status %d)\n", archive.c_str(), StatusSentence(status), status);
  } else {
    fprintf(stderr, "rarfmt: %s: %s\n", archive.c_str(), StatusSentence(status));
  }
  return ExitCodeForStatus(status);
}

int ReportStatus(const ReadingSession& session, int32_t status) {
  if (status == kStatusCancelled && session.passwordMissing) return kPasswordMissingExit;
  if (status == kStatusCancelled && session.missingVolume > 0) {
    fprintf(stderr, "rarfmt: %s: volume %d is missing (looked for in %s)\n", session.options.archive.c_str(),
            session.missingVolume, session.missingIn.c_str());
    return kMissingVolumeExit;
  }
  return ReportStatus(session.options.archive, status);
}

std::string FormatDosTime(uint32_t fileTime) {
  // The date holds the years since 1980 above 4 bits of month and 5 of day; the time holds the
  // hour above 6 bits of minutes and 5 of two-second units, which are not shown. 0x5ACF6000 gives
  // "2025-06-15 12:00".
  unsigned date = fileTime >> 16;
  unsigned time = fileTime & 0xFFFF;
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
           time >> 11, (time >> 5) & 63);
  return text;
}
