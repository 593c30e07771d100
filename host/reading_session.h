// What list, extract and test share: their arguments, and the answers to the
// plug-in's callbacks (overwrite and password questions on a terminal, the
// progress bar, volumes in other directories).
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/plugin.h"

enum class OverwriteRule { ask, all, never };

struct ReadingOptions {
  std::string archive;
  std::string outputDir;
  std::string password;
  bool havePassword = false;
  OverwriteRule overwrite = OverwriteRule::ask;
  std::vector<std::string> masks;
  std::vector<std::string> excludes;  // -x MASK
  bool verbose = false;               // -v
  bool quiet = false;                 // -q: no progress and no summary
  bool linksOutside = false;          // --links-outside: make links that lead outside the output directory
};

// Parses "ARCHIVE [-o DIR] [-y] [-n] [-x MASK] [-v] [-P PASSWORD] [MASK...]";
// options may come anywhere, "--" ends them. Prints the problem and returns
// false on a usage error. -o and --links-outside are accepted only when
// allowOutput is set, --links-outside also with allowLinkOption.
bool ParseReadingArguments(int argc, char** argv, bool allowOutput, const char* usage, ReadingOptions* out,
                           bool allowLinkOption = false);

struct ReadingSession {
  ReadingOptions options;
  bool askOnTerminal = false;   // questions go to the person at the terminal
  bool showProgress = false;    // a progress bar on standard error
  uint64_t totalBytes = 0;      // from the signal callback
  uint64_t doneBytes = 0;
  int32_t percent = 0;          // of the current entry
  int32_t entries = 0;
  int32_t kept = 0;             // existing files left as they were
  int32_t refused = 0;          // entries left out: a link in the way, a link pointing outside, or not created
  int32_t notCreated = 0;       // of them, entries the system would not create
  int notCreatedReason = -1;    // the reason the plug-in gave for the next entry left out
  int notReadReason = -1;       // the reason reading the current entry from the archive failed
  int linkRefusal = 0;          // why the archive's entry left out next is refused (kLinkRefused...), or 0
  bool testing = false;         // t: entries are refused in the name of x
  std::string current;          // the entry being processed
  std::string currentEntry;     // its name as stored (backslashes)
  std::string destination;      // where the plug-in puts it (empty: nowhere)
  bool barShown = false;
  int32_t shownPercent = -1;    // what the bar shows now
  std::string shownName;
  double shownAt = 0;           // seconds after started
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int32_t missingVolume = 0;    // the volume that was asked for and not found
  std::string missingIn;        // the directory it was looked for in
  bool passwordMissing = false; // a password was needed without -P and without a terminal
  // Each missing volume is asked for once in a run, however many passes
  // the command makes over the set: the directory given (empty: stopped).
  std::map<int32_t, std::string> volumeAnswers;
};

// Opens the archive with the plug-in. On failure the plug-in is done with
// it again, the status is reported and *exitCode holds the exit code.
bool OpenArchive(Plugin& plugin, const std::string& archive, int* exitCode);

// Registers a warning callback that only keeps why reading the archive
// failed, for ReportStatus: for listings made before the session's callbacks.
void RegisterArchiveReadWarning(Plugin& plugin);

// Registers every reading callback of the plug-in with the session as host value.
void RegisterReadingCallbacks(Plugin& plugin, ReadingSession& session);

// Removes the progress bar from the terminal.
void ClearProgress(ReadingSession& session);

// Prints "rarfmt: ARCHIVE: sentence" for a nonzero status (with the status
// number after -v); returns the exit code.
int ReportStatus(const std::string& archive, int32_t status);
// The same at the end of a run, which may have stopped for a missing volume:
// that is said as such, with its own exit code.
int ReportStatus(const ReadingSession& session, int32_t status);
constexpr int kMissingVolumeExit = 10;
constexpr int kPasswordMissingExit = 7;  // as a wrong password

// "2025-06-15 12:00" for a DOS date (high 16 bits) and time (low 16 bits).
std::string FormatDosTime(uint32_t fileTime);
