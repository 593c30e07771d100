// rarfmt a [OPTIONS] ARCHIVE FILES...: creates a new archive, or updates an
// existing one, through the plug-in's exports, the way an archiver
// application does: it expands directories into masks, fills a
// CompExtraFeatures record, registers its callbacks and hands the mask list
// to CompressFileMaskListArc.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/dictionary_code.h"
#include "host/archive_marker.h"
#include "host/archive_listing.h"
#include "host/change_wait.h"
#include "host/commands.h"
#include "host/sfx_options.h"
#include "host/display_name.h"
#include "host/progress_line.h"
#include "host/replace_question.h"
#include "host/selection.h"
#include "platform/file_io.h"
#include "host/status_text.h"
#include "host/update_modes.h"
#include "host/walk_ahead.h"
#include "host/write_failure.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageExit = 64;
constexpr int kWarningExit = 1;
constexpr int kMaxDepth = 64;  // directory nesting followed at most

const char kAddUsage[] =
    "usage: rarfmt a [OPTIONS] ARCHIVE FILES...\n"
    "  -f, --format rar20|rar15|rar5\n"
    "              archive format: RAR 2.0 data (default; also -f 5), RAR 1.5\n"
    "              data (-f 4), or RAR 5 archives\n"
    "  -d KB       dictionary: 64, 128, 256, 512 or 1024 (default); in RAR 5 a\n"
    "              power of two from 128 to 1048576 (1 GB; default 32768)\n"
    "  -m 0..4     compression: 0 store only, 1 fast (default), 2, 3, 4 best;\n"
    "              in RAR 5 also 5, the smallest\n"
    "  -M          multimedia: code sampled sound as audio blocks where that is\n"
    "              smaller (with -m 4 at 1024 KB in RAR 2.0 data)\n"
    "  -s          solid archive: all files in one compressed stream\n"
    "  -e          store names only, without their directories\n"
    "  -r-         directories named add their files, not their subdirectories\n"
    "  -x MASK     leave out what matches MASK (may be repeated)\n"
    "  -L          add what symbolic links point to, not the links themselves\n"
    "  -P PASSWORD encrypt with this password\n"
    "  -p          ask for the password (not echoed)\n"
    "  -C DIR      FILES are relative to DIR\n"
    "  -q          no progress display\n"
    "  -y, -n      (existing archive) replace entries of the same name, or keep\n"
    "              them, without asking\n"
    "  --no-wait   (existing archive) fail with exit code 11 instead of waiting\n"
    "              while another change of the archive runs\n"
    "  --move      delete the files once the archive holding them is written and\n"
    "              tests clean\n"
    "  --rebuild   (existing solid archive) unpack and compress every entry again\n"
    "              instead of coding only the new files after the old ones\n"
    "  --sfx       make a new ARCHIVE a self-extracting program, with these options:\n"
    "%s"
    "Directories among FILES are added with everything below them; '.' adds the\n"
    "contents of the current directory (or of -C DIR). An existing ARCHIVE is\n"
    "updated: its format, dictionary, compression level and solid mode stay (-m\n"
    "chooses another level; -d another dictionary unless the archive is solid).\n"
    "A file that cannot be read is reported and left out, the rest is archived,\n"
    "and the exit code is 1.\n"
    "The password protects the files' data, not their names; RAR 2.0 encryption is\n"
    "weak by today's standards, RAR 5 archives are enciphered with AES-256.\n";

struct AddSettings {
  int format = 5;
  int dictionaryKb = 1024;
  int type = 1;
  bool dictionaryGiven = false;  // without -d and -m a change keeps the archive's
  bool typeGiven = false;
  int solid = 0;
  int multimedia = 0;
  int storePaths = 1;
  int followLinks = 0;
  std::string password;
  bool askPassword = false;
  std::string inputDir;
  bool quiet = false;
  bool recurse = true;                // -r- turns it off
  std::vector<std::string> excludes;  // -x MASK
  std::string archive;
  std::vector<std::string> files;
  char replace = '?';  // 'y' replace entries, 'n' keep them, '?' ask
  bool sfx = false;
  bool sfxOptionGiven = false;
  AddMode mode = AddMode::add;  // u and f
  bool move = false;            // --move
  bool rebuild = false;         // --rebuild
  SfxOptions sfxOptions;
};

bool ParseNumber(const char* text, int* value) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 1 << 20) return false;
  *value = static_cast<int>(v);
  return true;
}

// The dictionaries -d offers: 64 to 1024 KB.
bool IsOfferedDictionary(int kb) { return kb >= 64 && kb <= 1024 && dictionary_code::CodeOfKb(kb) != 0; }
// RAR 5 archives: 128 KB to 1 GB.
bool IsOfferedRar5Dictionary(int kb) {
  return kb >= 128 && dictionary_code::CodeOfKb(kb, dictionary_code::kLastRar5) != 0;
}

constexpr int kFormatRar5 = 6;

// The format's name or its number: rar20 (5), rar15 (4), rar5.
bool ParseFormat(const char* text, int* format) {
  const std::string name = text;
  if (name == "rar20" || name == "5") {
    *format = 5;
  } else if (name == "rar15" || name == "4") {
    *format = 4;
  } else if (name == "rar5") {
    *format = kFormatRar5;
  } else {
    return false;
  }
  return true;
}

// Options without a value; false when option is none of them.
bool TakeFlag(const std::string& option, AddSettings* s) {
  if (option == "-y" || option == "-n") {
    s->replace = option[1];
  } else if (option == "-s") {
    s->solid = 1;
  } else if (option == "-M") {
    s->multimedia = 1;
  } else if (option == "-e") {
    s->storePaths = 0;
  } else if (option == "-L") {
    s->followLinks = 1;
  } else if (option == "-p") {
    s->askPassword = true;
  } else if (option == "-q") {
    s->quiet = true;
  } else if (option == "-r-") {
    s->recurse = false;
  } else if (option == "--move") {
    s->move = true;
  } else if (option == "--rebuild") {
    s->rebuild = true;
  } else if (option == "--sfx") {
    s->sfx = true;
  } else {
    return false;
  }
  return true;
}

// The option letters that take a value.
constexpr const char* kValueLetters = "fdmPCx";

// One option with its value: false with a message in *error.
bool TakeValue(char letter, const char* v, AddSettings* s, std::string* error) {
  switch (letter) {
    case 'f':
      if (ParseFormat(v, &s->format)) return true;
      *error = "-f takes rar20, rar15 or rar5 (or 5, 4)";
      return false;
    case 'd':
      // Checked against the format once every option is read.
      s->dictionaryGiven = true;
      if (ParseNumber(v, &s->dictionaryKb)) return true;
      *error = "-d takes a size in KB";
      return false;
    case 'm':
      s->typeGiven = true;
      if (ParseNumber(v, &s->type) && s->type <= 5) return true;
      *error = "-m takes 0 to 4 (5 in RAR 5)";
      return false;
    case 'P':
      s->password = v;
      if (!s->password.empty()) return true;
      *error = "-P needs a password that is not empty";
      return false;
    case 'C':
      s->inputDir = v;
      return true;
    default:  // 'x'
      s->excludes.push_back(v);
      return true;
  }
}

// The plug-in takes a plain volume's size as a signed 32-bit number.
constexpr uint32_t kMaxPlainVolume = 0x7FFFFFFF;

// After the options: the archive, the files, and options that need one another.
bool TakePositional(const std::vector<std::string>& positional, AddSettings* s, std::string* error) {
  const bool rar5 = s->format == kFormatRar5;
  if (s->dictionaryGiven && !(rar5 ? IsOfferedRar5Dictionary(s->dictionaryKb) : IsOfferedDictionary(s->dictionaryKb))) {
    *error = rar5 ? "-d takes a power of two from 128 to 1048576 in RAR 5" : "-d takes 64, 128, 256, 512 or 1024";
    return false;
  }
  if (rar5 && s->sfx) {
    *error = "--sfx makes programs of RAR 2.0 and RAR 1.5 archives only";
    return false;
  }
  if (s->type > 4 && !rar5) {
    *error = "-m takes 0 to 4";
    return false;
  }
  if (rar5 && s->sfxOptions.volumeSize != 0) {
    *error = "-v makes volumes of RAR 2.0 and RAR 1.5 archives only";
    return false;
  }
  // -v alone makes plain volumes; the program's own options need --sfx.
  const SfxOptions& o = s->sfxOptions;
  if (!s->sfx && (!o.checked || o.overwrite != 0 || !o.destination.empty() || !o.title.empty())) {
    *error = "--plain, --dest, --title, --replace and --ask belong to --sfx";
    return false;
  }
  if (!s->sfx && o.volumeSize > kMaxPlainVolume) {
    *error = "-v takes at most 2047m for volumes that are no program";
    return false;
  }
  if (positional.size() < 2) {
    *error = "an archive name and at least one file are needed";
    return false;
  }
  s->archive = positional[0];
  s->files.assign(positional.begin() + 1, positional.end());
  return true;
}

// False with a message in *error on a bad command line.
bool ParseAddArguments(int argc, char** argv, AddSettings* s, std::string* error) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 1; i < argc; i++) {
    const std::string option = argv[i];
    if (optionsEnded || option.size() < 2 || option[0] != '-') {
      positional.push_back(option);
      continue;
    }
    if (option == "--") {
      optionsEnded = true;
      continue;
    }
    if (TakeFlag(option, s)) continue;
    const int sfxTaken = ParseSfxOption(argc, argv, &i, &s->sfxOptions, error);
    if (sfxTaken < 0) return false;
    if (sfxTaken == 1) {
      s->sfxOptionGiven = true;
      continue;
    }
    // A value may follow its letter directly (-m3) or as the next argument.
    if (strchr(kValueLetters, option[1]) == nullptr) {
      *error = "unknown option " + option;
      return false;
    }
    const char* v = option.size() > 2 ? option.c_str() + 2 : nullptr;
    if (v == nullptr) {
      if (i + 1 >= argc) {
        *error = "option " + option + " needs a value";
        return false;
      }
      v = argv[++i];
    }
    if (!TakeValue(option[1], v, s, error)) return false;
  }
  return TakePositional(positional, s, error);
}

// Paths are kept in the host's form (HostForm).
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

uint64_t SizeOf(const FileDescription& d) { return static_cast<uint64_t>(d.sizeHigh) << 32 | d.sizeLow; }

// The longest name an entry takes, in bytes. The directory it is read
// from does not count: the plug-in takes an input path of up to
// kMaxInputPath bytes (its closing backslash added), and a mask's directory
// of as many, in front of the name.
constexpr size_t kMaxEntryName = 255;
constexpr size_t kMaxInputPath = 779;

// The masks the plug-in is handed, the bytes they hold, and what the walk
// reported and left out.
struct Expansion {
  std::string inputDir;  // -C DIR in the host's form
  std::vector<std::string> masks;
  uint64_t totalBytes = 0;
  int leftOut = 0;
  size_t missing = 0;  // names given that are not there
  std::set<std::pair<uint64_t, uint64_t>> entered;  // directories by device and inode
  bool haveArchive = false;                         // the archive exists: never added to itself
  std::pair<uint64_t, uint64_t> archiveNode;
  WalkRules rules;             // what helpers that look ahead must know
  WalkAhead* ahead = nullptr;  // they, while the walk runs (null: none)
};

// The largest file a RAR 2.0 entry holds: its sizes and positions are 32-bit.
constexpr uint64_t kMaxEntryBytes = 0x7FFFFFFFu;
constexpr const char* kTooLargeForAnEntry = "is 2 GB or larger, more than a RAR 2.0 entry holds; skipped";

bool Excluded(const AddSettings& s, const std::string& relative) {
  if (s.excludes.empty()) return false;
  const std::string name = UserForm(relative);
  for (const std::string& mask : s.excludes)
    if (MaskSelects(mask, name)) return true;
  return false;
}

void Report(const std::string& path, const std::string& what) {
  fprintf(stderr, "rarfmt: %s: %s\n", ShownPath(path).c_str(), what.c_str());
}

void LeaveOut(const std::string& path, const std::string& why, Expansion* out) {
  Report(path, why);
  out->leftOut++;
}

// A mask for one name below -C DIR; a name too long for an entry is left out.
void AddMask(const AddSettings& s, const std::string& relative, Expansion* out) {
  const std::string onDisk = Join(out->inputDir, relative);
  // Without paths an entry is named by the last component alone.
  const size_t base = onDisk.find_last_of('\\') + 1;
  const size_t length = s.storePaths != 0 ? relative.size() : onDisk.size() - base;
  if (s.storePaths == 0 && base > kMaxInputPath) {
    LeaveOut(relative, "the directory it is in has too long a name (" + std::to_string(base) + " bytes, at most " +
                           std::to_string(kMaxInputPath) + "); skipped",
             out);
    return;
  }
  if (length > kMaxEntryName) {
    LeaveOut(relative, "the name is too long for an archive entry (" + std::to_string(length) + " bytes, at most " +
                           std::to_string(kMaxEntryName) + "); skipped",
             out);
    return;
  }
  // The plug-in takes names in the system's code page: one it cannot express
  // is left out here, never handed on with '?' in place of its characters.
  if (!HostAnsiIsUtf8()) {
    const std::string mask = s.storePaths != 0 ? relative : onDisk;
    std::string converted(mask.size() * 2 + 1, '\0');
    if (!Utf8ToHostAnsi(mask.c_str(), converted.data(), converted.size())) {
      LeaveOut(relative, "this system's code page cannot express the name (on Windows 10 1903 and later every name "
                         "can); skipped",
               out);
      return;
    }
  }
  out->masks.push_back(s.storePaths != 0 ? relative : onDisk);
}

void AddNode(const AddSettings& s, const std::string& relative, const NodeInfo& node, int depth, Expansion* out,
             int readable = -1);

// A child's path below relative; "." (the input directory) adds nothing.
std::string ChildPath(const std::string& relative, const std::string& child);

bool IsTheArchive(const NodeInfo& node, const Expansion& out) {
  return out.haveArchive && std::make_pair(node.device, node.inode) == out.archiveNode;
}

// "." or ".\.": a name that stands for the directory it is in.
bool IsOnlyDots(const std::string& relative) {
  for (size_t i = 0; i < relative.size(); i++) {
    if (relative[i] == '.' && (i + 1 == relative.size() || relative[i + 1] == '\\') && (i == 0 || relative[i - 1] == '\\')) continue;
    if (relative[i] != '\\') return false;
  }
  return true;
}

std::string ChildPath(const std::string& relative, const std::string& child) {
  return IsOnlyDots(relative) ? child : Join(relative, child);
}

// The walk's rules for the helpers that look ahead: the same answers as
// AddNode's for a child directory entered and a file tried for reading.
WalkRules RulesOf(const AddSettings& s, const Expansion& out) {
  WalkRules rules;
  rules.onDisk = [&out](const std::string& relative) { return Join(out.inputDir, relative); };
  rules.childPath = ChildPath;
  rules.enters = [&s](const std::string& relative, int depth) {
    return !Excluded(s, relative) && (s.recurse || depth <= 1) && depth <= kMaxDepth;
  };
  rules.opens = [&s, &out](const std::string& relative, const NodeInfo& node) {
    return !Excluded(s, relative) && !IsTheArchive(node, out) && node.size <= kMaxEntryBytes;
  };
  return rules;
}

// A directory's contents, sorted by name, below `relative`. A directory is
// entered once however many links lead to it, so link loops end.
void AddDirectory(const AddSettings& s, const std::string& relative, const NodeInfo& node, int depth,
                  Expansion* out) {
  if (!out->entered.insert({node.device, node.inode}).second) {
    Report(relative, "leads to a directory already added (a link loop, or a second link to it); not entered again");
    return;
  }
  // "." (the input directory itself) has no name to store: only its contents go in.
  if (s.storePaths != 0 && !IsOnlyDots(relative)) AddMask(s, relative, out);
  if (depth > kMaxDepth) {
    LeaveOut(relative, "nested too deep, not followed", out);
    return;
  }
  DirectoryLook look = LookAtDirectory(out->ahead, out->rules, relative, depth);
  if (look.error != 0) {
    LeaveOut(relative, std::string("cannot be read (") + ErrorText(look.error) + "); its contents are left out",
             out);
  }
  for (const ChildLook& child : look.children) {
    const std::string path = ChildPath(relative, child.name);
    const NodeInfo& childNode = child.node;
    const int error = child.error;
    if (error == EOVERFLOW) {
      LeaveOut(path, kTooLargeForAnEntry, out);
      continue;
    }
    if (error != 0) {
      LeaveOut(path, std::string("cannot be read (") + ErrorText(error) + "); skipped", out);
      continue;
    }
    AddNode(s, path, childNode, depth + 1, out, child.readable);
  }
}

// Regular files and directories are read; a link is stored as the link it
// is, or with -L followed to what it leads to; anything else (a FIFO, socket
// or device, which could block or never end) is reported and left out.
void AddNode(const AddSettings& s, const std::string& relative, const NodeInfo& node, int depth, Expansion* out,
             int readable) {
  if (Excluded(s, relative)) return;
  if (node.kind == NodeKind::link && s.followLinks == 0) {
    AddMask(s, relative, out);
    return;
  }
  NodeInfo target = node;
  if (node.kind == NodeKind::link) {
    int error = InspectNode(Join(out->inputDir, relative).c_str(), true, &target);
    if (error == EOVERFLOW) {
      LeaveOut(relative, kTooLargeForAnEntry, out);
      return;
    }
    if (error != 0) {
      LeaveOut(relative, std::string("a link to nothing (") + ErrorText(error) + "); skipped", out);
      return;
    }
  }
  switch (target.kind) {
    case NodeKind::file: {
      if (IsTheArchive(target, *out)) break;
      if (target.size > kMaxEntryBytes) {
        LeaveOut(relative, kTooLargeForAnEntry, out);
        break;
      }
      // A file that cannot be read is left out here, so that the rest is
      // archived; a refusal is looked into for its reason. The look ahead
      // tried a file that is not a link already.
      const std::string onDisk = Join(out->inputDir, relative);
      if (node.kind == NodeKind::link || readable < 0) readable = MayReadFile(onDisk.c_str());
      if (readable == 0) {
        int error = ProbeReadable(onDisk.c_str());
        LeaveOut(relative, error != 0 ? std::string("cannot be read (") + ErrorText(error) + "); skipped"
                                      : std::string("cannot be opened; skipped"),
                 out);
        break;
      }
      AddMask(s, relative, out);
      out->totalBytes += target.size;
      break;
    }
    case NodeKind::directory:
      if (!s.recurse && depth > 1) break;  // -r-: only the directories named are entered
      AddDirectory(s, relative, target, depth, out);
      break;
    default:
      LeaveOut(relative, std::string("a ") + target.typeName + ", not a regular file; skipped", out);
      break;
  }
}

// False when none of the files named exists (each is named as missing).
bool Expand(const AddSettings& s, Expansion* out) {
  out->inputDir = HostForm(s.inputDir);
  NodeInfo archiveNode{};
  if (InspectNode(HostForm(s.archive).c_str(), true, &archiveNode) == 0) {
    out->haveArchive = true;
    out->archiveNode = {archiveNode.device, archiveNode.inode};
  }
  out->rules = RulesOf(s, *out);
  const WalkAheadPtr ahead = StartWalkAhead(out->rules);
  out->ahead = ahead.get();
  for (std::string file : s.files) {
    while (file.size() > 1 && file.back() == '/') file.pop_back();
    // "./docs" is "docs", "docs/." is "docs"; "." alone is the directory's contents.
    while (file.size() > 2 && file.rfind("./", 0) == 0) file.erase(0, 2);
    while (file.size() > 2 && file.compare(file.size() - 2, 2, "/.") == 0) file.resize(file.size() - 2);
    const std::string relative = HostForm(file);
    NodeInfo node{};
    int error = InspectNode(Join(out->inputDir, relative).c_str(), false, &node);
    if (error == EOVERFLOW) {
      LeaveOut(relative, kTooLargeForAnEntry, out);  // a 32-bit build cannot even describe it
      continue;
    }
    if (error != 0) {
      // Named and left out, as other archivers do; the rest is archived.
      LeaveOut(Join(out->inputDir, relative),
               std::string(error == ENOENT ? "no such file or directory" : ErrorText(error)) + "; skipped", out);
      out->missing++;
      continue;
    }
    AddNode(s, relative, node, 1, out);
  }
  out->ahead = nullptr;
  // Nothing named is there: nothing to write.
  return out->missing < s.files.size();
}

// What the callbacks show while the plug-in works.
struct ProgressView {
  bool show = false;
  uint64_t totalBytes = 0;
  uint64_t doneBytes = 0;
  int entries = 0;
  int skipped = 0;
  int shownPercent = -1;
  double shownAt = 0;  // seconds after started
  bool barShown = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string current;
  std::string source;  // the file being added, host form
  char replace = '?';  // the -y/-n rule, 'a' and 'v' once answered for all
  AddMode mode = AddMode::add;
  std::set<std::string> announced;  // sources the plug-in took, host form
  bool askOnTerminal = false;
  int kept = 0;        // entries the host's file did not replace
  std::string password;  // for a solid archive's encrypted entries
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void DrawBar(ProgressView* v) {
  int percent = v->totalBytes > 0 ? static_cast<int>(std::min<uint64_t>(100, v->doneBytes * 100 / v->totalBytes)) : 100;
  const double seconds = SecondsSince(v->started);
  // A new percentage, or the speed and time left now and then.
  if (percent == v->shownPercent && seconds < v->shownAt + 0.5) return;
  v->shownPercent = percent;
  v->shownAt = seconds;
  const int columns = TerminalColumns();
  std::string line = FormatProgressLine({percent, v->current, seconds, v->doneBytes, v->totalBytes}, columns);
  line.resize(static_cast<size_t>(columns > 12 ? columns - 1 : 11), ' ');  // over what the last line left
  printf("\r%s", line.c_str());
  fflush(stdout);
  v->barShown = true;
}

// Removes the bar before a message or a question takes the line; at once,
// so that the clearing never comes after the question.
void ClearBar(ProgressView* v) {
  if (!v->barShown) return;
  printf("\r%*s\r", TerminalColumns() - 1, "");
  fflush(stdout);
  v->barShown = false;
}

int32_t RARFMT_CALL ShowFileName(HostValue host, const char* fromName, const char* toName) {
  auto* v = reinterpret_cast<ProgressView*>(host);
  v->source = fromName != nullptr ? fromName : "";
  v->announced.insert(v->source);
  v->entries++;
  v->current = ShownPath(toName[0] == '\\' ? toName + 1 : toName);
  if (v->show) {
    v->shownPercent = -1;
    DrawBar(v);
  }
  return 0;
}

int32_t RARFMT_CALL ShowProgress(HostValue host, int32_t, int32_t byteCount) {
  auto* v = reinterpret_cast<ProgressView*>(host);
  if (byteCount > 0) v->doneBytes += static_cast<uint64_t>(byteCount);
  if (v->show) DrawBar(v);
  return WasInterrupted() ? 0 : 1;  // 0 cancels the write
}

int32_t RARFMT_CALL SkipVanishedFile(HostValue host, const char* fileName) {
  auto* v = reinterpret_cast<ProgressView*>(host);
  v->skipped++;
  ClearBar(v);
  fprintf(stderr, "rarfmt: %s: vanished before it could be added, skipped\n", ShownPath(fileName).c_str());
  return 1;
}

// 0 replace the entry, 1 keep it, 2 cancel.
int32_t RARFMT_CALL ReplaceEntry(HostValue host, FileDescription* existing, FileDescription* replacing) {
  auto* v = reinterpret_cast<ProgressView*>(host);
  if (WasInterrupted()) return 2;
  // u and f: an entry gives way to a newer file only, unasked.
  if (v->mode != AddMode::add) return IsNewerThanEntry(*replacing, *existing) ? 0 : 1;
  if (v->replace == 'y' || v->replace == 'a') return 0;
  ClearBar(v);
  const std::string name = ShownPath(existing->name);
  if (v->replace == 'n' || v->replace == 'v' || !v->askOnTerminal) {
    if (v->replace == '?') fprintf(stderr, "rarfmt: %s: already in the archive; kept (-y replaces it)\n", name.c_str());
    v->kept++;
    return 1;
  }
  fprintf(stderr, "\n%s is already in the archive (%u bytes).\nReplace it with %s (%u bytes)?\n", name.c_str(),
          existing->sizeLow, ShownPath(replacing->name).c_str(), replacing->sizeLow);
  switch (AskReplace()) {
    case 'y': return 0;
    case 'a': v->replace = 'a'; return 0;
    case 'n': v->kept++; return 1;
    case 'v': v->replace = 'v'; v->kept++; return 1;
    default: return 2;
  }
}

// The password of a solid archive's encrypted entries, which its rebuild
// unpacks: 1 given, 0 cancel.
int32_t RARFMT_CALL GiveArchivePassword(HostValue host, char* buffer, const char* archiveFileName, int32_t) {
  auto* v = reinterpret_cast<ProgressView*>(host);
  if (v->password.empty()) {
    ClearBar(v);
    std::string line;
    if (!ReadHiddenLine(("Password for " + Printable(archiveFileName) + ": ").c_str(), &line) || line.empty()) {
      fprintf(stderr, "rarfmt: %s: a password is needed (give it with -P)\n", archiveFileName);
      return 0;
    }
    v->password = line;
  }
  snprintf(buffer, 272, "%s", v->password.c_str());
  return 1;
}

bool AskPassword(std::string* password) {
  std::string again;
  if (!ReadHiddenLine("Password: ", password) || !ReadHiddenLine("Password again: ", &again)) {
    fprintf(stderr, "rarfmt: no terminal to ask for the password\n");
    return false;
  }
  if (*password != again) {
    fprintf(stderr, "rarfmt: the passwords differ\n");
    return false;
  }
  if (password->empty()) {
    fprintf(stderr, "rarfmt: the password is empty\n");
    return false;
  }
  return true;
}

}  // namespace

const char* AddCommandHelp() {
  static std::string text;
  if (text.empty()) {
    std::vector<char> buffer(sizeof kAddUsage + strlen(kSfxOptionsUsage) + 1);
    snprintf(buffer.data(), buffer.size(), kAddUsage, kSfxOptionsUsage);
    text = buffer.data();
  }
  return text.c_str();
}

namespace {

// What the command line asks for that needs no plug-in: false with the exit code.
bool CheckRequest(AddSettings* s, int* exitCode) {
  if (IsExistingDirectory(HostForm(s->archive).c_str()) != 0) {
    fprintf(stderr, "rarfmt: %s is a directory; name the archive to create (for example %s/name.rar)\n",
            Printable(s->archive).c_str(), Printable(s->archive).c_str());
    *exitCode = 3;
    return false;
  }
  if (s->askPassword && !AskPassword(&s->password)) {
    *exitCode = kUsageExit;
    return false;
  }
  if (s->password.size() >= 256) {
    fprintf(stderr, "rarfmt: the password is too long (at most 255 characters)\n");
    *exitCode = kUsageExit;
    return false;
  }
  return true;
}

// The archive the plug-in works on: an existing one to update, or a new one.
struct Target {
  std::string archive;          // host form
  bool existing = false;
  bool solidEncrypted = false;  // a solid archive with encrypted entries
  uint64_t archiveBytes = 0;    // the existing archive's size
};

// Opens the archive with the plug-in. An existing archive is listed first:
// that tells the plug-in whether it holds entries of a newer version, and
// the host whether a solid rebuild will meet encrypted entries.
bool OpenTarget(Plugin& plugin, const AddSettings& s, Target* t, int* exitCode) {
  t->archive = HostForm(s.archive);
  FileDescription found{};
  t->existing = DescribeFile(t->archive.c_str(), &found) == 0 && (found.attributes & kAttrDirectory) == 0;
  if (t->existing) t->archiveBytes = SizeOf(found);
  if (t->existing && !s.sfx && s.sfxOptions.volumeSize != 0) {
    fprintf(stderr, "rarfmt: %s: already exists; -v makes a new volume set and never changes an archive\n",
            s.archive.c_str());
    *exitCode = ExitCodeForStatus(5);
    return false;
  }
  if (t->existing && s.sfx) {
    fprintf(stderr, "rarfmt: %s: already exists; --sfx makes a new program and never overwrites a file\n",
            s.archive.c_str());
    *exitCode = ExitCodeForStatus(5);
    return false;
  }
  if (t->existing) {
    plugin.InitArcFile(t->archive.c_str());
    ArchiveInfo info{};
    if (plugin.GetArchiveStatus() == 0) {
      RegisterNoVolumeSearch(plugin);
      plugin.GetExtraInfoArc(&info);
      // A listing that fails (a volume whose next part is elsewhere, damage)
      // only tells nothing: the change itself refuses what it cannot do. An
      // archive that cannot be read is not changed.
      if (plugin.GetArchiveStatus() != 0 && plugin.GetArchiveStatus() != kStatusFileError) plugin.SetArchiveStatus(0);
    }
    t->solidEncrypted = info.field[kInfoSolid] == 1 && info.field[kInfoEncrypted] == 1;
  } else {
    plugin.CreateArcFile(t->archive.c_str());
  }
  const int32_t status = StatusOfFileBeginning(s.archive, plugin.GetArchiveStatus());
  if (status == 0) return true;
  plugin.DoneArcFile();
  const int readError = status == kStatusFileError && t->existing ? ProbeReadable(t->archive.c_str()) : 0;
  if (readError != 0 && readError != ENOENT) {
    fprintf(stderr, "rarfmt: %s: the archive cannot be read (%s); nothing was changed\n", Printable(s.archive).c_str(),
            ErrorText(readError));
    *exitCode = ExitCodeForStatus(status);
    return false;
  }
  fprintf(stderr, "rarfmt: %s: %s\n", s.archive.c_str(),
          status == 5 && !t->existing ? "already exists; the archive is not overwritten" : StatusSentence(status));
  *exitCode = ExitCodeForStatus(status);
  return false;
}

// Hands the write settings to the plug-in; false (the plug-in done with the
// archive) with the exit code when the input directory does not fit.
bool ApplySettings(Plugin& plugin, const AddSettings& s, const Expansion& expansion, const Target& t, int* exitCode) {
  CompExtraFeatures features;
  memset(&features, 0, sizeof features);
  std::string longInputPath;
  features.format = s.format;
  // Left unset, the plug-in takes its defaults for a new archive and the
  // archive's own level for a change.
  features.dictionaryCode = s.dictionaryGiven ? dictionary_code::CodeOfKb(s.dictionaryKb, dictionary_code::kLastRar5) : 0;
  features.type = s.typeGiven ? s.type : -1;
  features.solid = s.solid;
  features.rebuild = s.rebuild ? kFullSolidRebuild : 0;
  if (!s.sfx) features.volumeSize = static_cast<int32_t>(s.sfxOptions.volumeSize);
  features.multimedia = s.multimedia;
  features.storePaths = s.storePaths;
  features.followLinks = s.followLinks;
  // A solid archive's encrypted entries come back with their own password,
  // which the rebuild asks for while it unpacks them.
  if (!s.password.empty() && !t.solidEncrypted) {
    features.encrypt = 1;
    memcpy(features.password, s.password.c_str(), s.password.size() + 1);
  }
  if (s.storePaths != 0 && !s.inputDir.empty()) {
    std::string dir = expansion.inputDir;
    while (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    if (dir.size() > kMaxInputPath) {
      plugin.DoneArcFile();
      fprintf(stderr, "rarfmt: %s: the directory name is too long (%zu bytes, at most %zu)\n", s.inputDir.c_str(),
              dir.size(), kMaxInputPath);
      *exitCode = kUsageExit;
      return false;
    }
    // The settings' field is shorter than the plug-in's own: a longer input
    // path goes through SetInputPath after them.
    if (dir.size() < sizeof features.inputPath) memcpy(features.inputPath, dir.c_str(), dir.size() + 1);
    else longInputPath = dir;
  }
  if (s.sfx) {
    features.selfExtracting = 1;
    FillSfxSettings(s.sfxOptions, features.sfxSettings);
  }
  plugin.SetCompExtraFeatures(&features);
  memset(features.password, 0, sizeof features.password);
  if (!longInputPath.empty()) plugin.SetInputPath(longInputPath.c_str());
  return true;
}

void RegisterAddCallbacks(Plugin& plugin, const AddSettings& s, const Target& t, ProgressView* view, SfxView* sfxView) {
  const auto host = reinterpret_cast<HostValue>(view);
  plugin.SetSetFileNameProc(host, ShowFileName);
  plugin.SetSetProgressProc(host, ShowProgress);
  plugin.SetSkipFileProc(host, SkipVanishedFile);
  if (t.existing) {
    view->replace = s.replace;
    view->askOnTerminal = IsTerminal(Stream::input) && IsTerminal(Stream::error);
    view->password = s.password;
    plugin.SetOkToReplaceProc(host, ReplaceEntry);
    plugin.SetSetCryptKeyProc(host, GiveArchivePassword);
  }
  sfxView->show = view->show;
  // Volumes are cut by the self-extracting library, with or without a program.
  if (s.sfx || s.sfxOptions.volumeSize != 0) RegisterSfxCallbacks(plugin, sfxView);
}

// The masks to the plug-in, the write, and the plug-in done with the
// archive; the status it ended with. A change of an existing archive is
// not ended by a terminating signal half-way.
int32_t CompressMasks(Plugin& plugin, const Expansion& expansion, const Target& t) {
  int32_t status = 0;
  FileMaskList list;
  plugin.InitFileMaskList(&list);
  for (const std::string& mask : expansion.masks) {
    if (plugin.AppendFileMask(mask.c_str(), &list) == 0) {
      status = kStatusNoMemory;
      break;
    }
  }
  CatchInterrupt();
  if (t.existing) CatchTermination();
  if (status == 0) {
    plugin.CompressFileMaskListArc(&list);
    status = plugin.GetArchiveStatus();
  }
  if (t.existing) ReleaseTermination();
  ReleaseInterrupt();
  plugin.DoneFileMaskList(&list);
  plugin.DoneArcFile();
  return status;
}

// A failed write said as a sentence; the exit code.
int ReportFailure(const AddSettings& s, const Expansion& expansion, const ProgressView& view, const Target& t,
                  int32_t status) {
  // A file that cannot be read is named with the reason. A write that
  // failed is the archive's: the file being added then (a solid archive's
  // unpacked copy may be gone already) is not asked.
  const bool askSource = status != kStatusCancelled && status != kStatusShortWrite && !view.source.empty();
  const int readError = askSource ? ProbeReadable(view.source.c_str()) : 0;
  if (readError != 0) {
    fprintf(stderr, "rarfmt: %s: cannot be read (%s); the archive was not written\n",
            ShownPath(view.source).c_str(), ErrorText(readError));
  } else if (status == kStatusNotSupported && s.format == 4) {
    fprintf(stderr, "rarfmt: %s: RAR 1.5 writing (-f 4) is not available in this build; nothing was written\n",
            Printable(s.archive).c_str());
  } else if (status == kStatusNotSupported) {
    fprintf(stderr, "rarfmt: %s: compression -m %d with the %d KB dictionary is not available in this build; "
            "nothing was written\n", Printable(s.archive).c_str(), s.type, s.dictionaryKb);
  } else if ((status == kStatusFileError || status == kStatusShortWrite) &&
             ReportWriteFailure(t.archive, expansion.totalBytes + t.archiveBytes,
                                t.existing ? "the archive was left as it was" : "nothing was written")) {
    // said with the system's reason
  } else if (status == kStatusFileError && expansion.totalBytes > kMaxEntryBytes) {
    fprintf(stderr, "rarfmt: %s: the archive would pass 2 GB, more than a RAR 2.0 archive holds; nothing was "
            "written (split the files over several archives)\n", Printable(s.archive).c_str());
  } else {
    fprintf(stderr, "rarfmt: %s: %s\n", Printable(s.archive).c_str(),
            s.sfx ? SfxStatusSentence(status, s.sfxOptions)
            : s.sfxOptions.volumeSize != 0 && status == kStatusNotSupported
                ? "the volume size is too small for the first headers of the archive"
                : StatusSentence(status));
  }
  return ExitCodeForStatus(status);
}

// A finished write: the summary on a terminal, what was left out; the exit code.
int ReportDone(const AddSettings& s, const Expansion& expansion, const ProgressView& view, const Target& t) {
  if (view.show) {
    FileDescription written{};
    const uint64_t packed = DescribeFile(t.archive.c_str(), &written) == 0 ? SizeOf(written) : 0;
    const int entries = view.entries - view.skipped;
    const auto input = static_cast<unsigned long long>(expansion.totalBytes);
    if (t.existing) {
      // The archive holds its old entries too: no ratio against the new input alone.
      printf("%s: %d entr%s written (%llu bytes of files); the archive is now %llu bytes\n", s.archive.c_str(),
             entries, entries == 1 ? "y" : "ies", static_cast<unsigned long long>(view.doneBytes),
             static_cast<unsigned long long>(packed));
    } else {
      printf("%s: %d entr%s, %llu bytes -> %llu bytes", s.archive.c_str(), entries, entries == 1 ? "y" : "ies",
             input, static_cast<unsigned long long>(packed));
      if (expansion.totalBytes > 0)
        printf(" (%.1f%%)", 100.0 * static_cast<double>(packed) / static_cast<double>(expansion.totalBytes));
      printf("\n");
    }
  }
  if (view.kept > 0 && view.show)
    printf("%s: %d entr%s kept as %s\n", s.archive.c_str(), view.kept, view.kept == 1 ? "y" : "ies",
           view.kept == 1 ? "it was" : "they were");
  if (view.skipped > 0) fprintf(stderr, "rarfmt: %d file(s) vanished and were not added\n", view.skipped);
  if (expansion.leftOut > 0) fprintf(stderr, "rarfmt: %d name(s) were left out (see above)\n", expansion.leftOut);
  if (view.skipped > 0 || expansion.leftOut > 0) return kWarningExit;
  return 0;
}

}  // namespace

namespace {

int AddFiles(Plugin& plugin, int argc, char** argv, AddMode mode) {
  ChangeWait wait;
  wait.noWait = TakeNoWaitOption(&argc, argv);
  AddSettings s;
  s.mode = mode;
  std::string error;
  if (!ParseAddArguments(argc, argv, &s, &error)) {
    fprintf(stderr, "rarfmt: %s\n", error.c_str());
    fprintf(stderr, kAddUsage, kSfxOptionsUsage);
    return kUsageExit;
  }
  int exitCode = 0;
  if (!CheckRequest(&s, &exitCode)) return exitCode;
  Expansion expansion;
  if (!Expand(s, &expansion)) return ExitCodeForStatus(kStatusMissingFile);
  Target target;
  if (!OpenTarget(plugin, s, &target, &exitCode)) return exitCode;
  if (s.mode == AddMode::freshen) {
    // Only names the archive holds: nothing new is added.
    if (!target.existing) {
      plugin.DoneArcFile();
      fprintf(stderr, "rarfmt: %s: no such archive; f only replaces entries of one\n", Printable(s.archive).c_str());
      return ExitCodeForStatus(kStatusMissingFile);
    }
    KeepNamesInArchive(plugin, s.storePaths != 0, &expansion.masks);
    if (expansion.masks.empty()) {
      plugin.DoneArcFile();
      if (!s.quiet) printf("%s: nothing to freshen\n", s.archive.c_str());
      return expansion.leftOut > 0 ? kWarningExit : 0;
    }
  }
  if (!ApplySettings(plugin, s, expansion, target, &exitCode)) return exitCode;

  ProgressView view;
  view.mode = s.mode;
  view.show = !s.quiet && IsTerminal(Stream::output);
  view.totalBytes = expansion.totalBytes;
  SfxView sfxView;
  RegisterAddCallbacks(plugin, s, target, &view, &sfxView);
  wait.archive = s.archive;
  RegisterChangeWait(plugin, &wait);
  const int32_t status = CompressMasks(plugin, expansion, target);
  ClearBar(&view);
  if (status == kStatusTempExtractFailed) {
    // The unpacked entries' names are the plug-in's own: the directory and
    // the reason say what went wrong.
    char directory[512] = "";
    GetTempDirectory(directory, sizeof directory);
    fprintf(stderr, "rarfmt: %s: the solid archive cannot be unpacked into %s to be compressed again%s%s%s; nothing "
            "was changed\n", Printable(s.archive).c_str(), ShownPath(directory).c_str(), wait.unpackReason > 0 ? " (" : "",
            wait.unpackReason > 0 ? ErrorText(wait.unpackReason) : "", wait.unpackReason > 0 ? ")" : "");
    return ExitCodeForStatus(status);
  }
  if (status != 0) return ReportFailure(s, expansion, view, target, status);
  const int done = ReportDone(s, expansion, view, target);
  if (!s.move) return done;
  const int notDeleted = MoveArchivedFiles(plugin, target.archive, view.password.empty() ? s.password : view.password,
                                           expansion.inputDir, expansion.masks, view.announced);
  if (notDeleted < 0) {
    fprintf(stderr, "rarfmt: %s: the archive does not test clean; no file was deleted\n", Printable(s.archive).c_str());
    return ExitCodeForStatus(kStatusCrcError);
  }
  return notDeleted > 0 ? kWarningExit : done;
}

}  // namespace

int RunAdd(Plugin& plugin, int argc, char** argv) { return AddFiles(plugin, argc, argv, AddMode::add); }
int RunUpdate(Plugin& plugin, int argc, char** argv) { return AddFiles(plugin, argc, argv, AddMode::update); }
int RunFreshen(Plugin& plugin, int argc, char** argv) { return AddFiles(plugin, argc, argv, AddMode::freshen); }
