// The self-extracting program: finds the archive behind its own head, checks
// the trailer when the head carries one, and extracts (or lists, or tests)
// with the reading library linked into it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sfxstub/head.h"
#include "sfxstub/os.h"
#include "unrar/os_file.h"
#include "unrar/text.h"
#include "unrar/unrar.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitLeftOut = 1;     // a link entry not made; the rest extracted
constexpr int kExitRefused = 2;     // not ours, damaged or altered: nothing written
constexpr int kExitWriteError = 3;
constexpr int kExitMissingPart = 4;
constexpr int kExitDataError = 7;
constexpr int kExitUsage = 64;

const char kUsage[] =
    "usage: %s [-l | -t] [-y | -n] [-p PASSWORD] [DIR]\n"
    "  extracts the archive in this program into DIR (default: the directory the\n"
    "  program was made with, or the current directory)\n"
    "  -l           list the entries\n"
    "  -t           test every entry, write nothing\n"
    "  -y, -n       replace existing files, or keep them, without asking\n"
    "  -p PASSWORD  the password of encrypted entries\n";

enum class Mode { kExtract, kList, kTest };
enum class Replace { kKeep, kReplace, kAsk };

struct Options {
  Mode mode = Mode::kExtract;
  int replace = -1;  // -1: as the program was made
  std::string password;
  std::string directory;
};

const char* program = "sfx";

struct RunState {
  std::string password;
  bool missingPart = false;
};

int UNRAR_CALL Answer(unsigned int message, RAR_LPARAM userData, RAR_LPARAM p1, RAR_LPARAM p2) {
  auto* state = reinterpret_cast<RunState*>(userData);
  if (message == UCM_CHANGEVOLUME && p2 == RAR_VOL_ASK) {
    fprintf(stderr, "%s: part %s of the volume set is missing\n", program, reinterpret_cast<char*>(p1));
    state->missingPart = true;
    return -1;
  }
  if (message == UCM_NEEDPASSWORD) {
    if (state->password.empty() &&
        (!sfxstub::AskHidden("Password: ", &state->password) || state->password.empty())) {
      fprintf(stderr, "%s: an entry is encrypted: give its password with -p PASSWORD\n", program);
      return -1;
    }
    snprintf(reinterpret_cast<char*>(p1), static_cast<size_t>(p2), "%s", state->password.c_str());
  }
  return 0;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "-l") o->mode = Mode::kList;
    else if (a == "-t") o->mode = Mode::kTest;
    else if (a == "-y") o->replace = 1;
    else if (a == "-n") o->replace = 0;
    else if (a == "-p" && i + 1 < argc) o->password = argv[++i];
    else if (a == "-o" && i + 1 < argc) o->directory = unrar::OsNarrowToUtf8(argv[++i]);
    else if (!a.empty() && a[0] == '-') return false;
    else if (o->directory.empty()) o->directory = a;
    else return false;
  }
  return true;
}

// The stored name as a path below the destination, as the reading library
// builds it: no drive, no root, no "." or ".." components.
std::string RelativePathOf(const RARHeaderDataEx& h) {
  const std::string name = unrar::WideToUtf8(h.FileNameW);
  std::string path, component;
  size_t i = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  auto flush = [&] {
    if (!component.empty() && component != "." && component != "..") path += (path.empty() ? "" : "/") + component;
    component.clear();
  };
  for (; i < name.size(); i++) {
    if (name[i] == '/' || name[i] == '\\') flush();
    else component += name[i];
  }
  flush();
  return path;
}

bool IsDirectoryEntry(const RARHeaderDataEx& h) {
  if ((h.Flags & RHDF_DICTMASK) == RHDF_DIRECTORY) return true;
  return h.HostOS == RAR_OS_UNIX ? (h.FileAttr & 0xF000) == 0x4000 : (h.FileAttr & 0x10) != 0;
}

Replace AskReplace(const std::string& path, Replace* remembered) {
  if (!sfxstub::InputIsTerminal()) return Replace::kKeep;
  for (;;) {
    printf("%s exists. Replace it? [y]es, [n]o, [a]ll, ne[v]er: ", path.c_str());
    fflush(stdout);
    char line[32];
    if (fgets(line, sizeof line, stdin) == nullptr) return Replace::kKeep;
    switch (line[0]) {
      case 'y': case 'Y': return Replace::kReplace;
      case 'n': case 'N': return Replace::kKeep;
      case 'a': case 'A': *remembered = Replace::kReplace; return Replace::kReplace;
      case 'v': case 'V': *remembered = Replace::kKeep; return Replace::kKeep;
      default: break;
    }
  }
}

const char* ProblemOf(int rc) {
  switch (rc) {
    case ERAR_BAD_DATA: return "the data is corrupt (CRC error) or the password is wrong";
    case ERAR_ECREATE: return "cannot be created";
    case ERAR_EREFERENCE: return "not made: a link that would point outside the directory, or a link in its way";
    case ERAR_EWRITE: return "cannot be written: the disk may be full";
    case ERAR_EOPEN: return "a part of the volume set cannot be opened";
    case ERAR_UNKNOWN_FORMAT: return "is stored in a way this program cannot read";
    case ERAR_MISSING_PASSWORD: return "needs a password";
    case ERAR_NO_MEMORY: return "there is not enough memory";
    default: return "cannot be read";
  }
}

int ExitFor(int rc, const RunState& state) {
  if (state.missingPart) return kExitMissingPart;
  if (rc == ERAR_EREFERENCE) return kExitLeftOut;
  return rc == ERAR_ECREATE || rc == ERAR_EWRITE || rc == ERAR_ECLOSE ? kExitWriteError : kExitDataError;
}

int Run(const sfxstub::Head& head, const Options& o) {
  RunState state;
  state.password = o.password;
  // The library's narrow names are in the ANSI code page (UTF-8 under the
  // program's manifest); the program's own name is UTF-8.
  const std::string libraryName = unrar::OsUtf8ToNarrow(head.self);
  RAROpenArchiveData open{};
  open.ArcName = libraryName.c_str();
  open.OpenMode = o.mode == Mode::kList ? RAR_OM_LIST : RAR_OM_EXTRACT;
  void* handle = RAROpenArchive(&open);
  if (handle == nullptr) {
    fprintf(stderr, "%s: the archive in this program cannot be opened\n", program);
    return kExitRefused;
  }
  RARSetCallback(handle, Answer, reinterpret_cast<RAR_LPARAM>(&state));
  if (!o.password.empty()) RARSetPassword(handle, o.password.c_str());

  Replace remembered = o.replace == 1 ? Replace::kReplace : o.replace == 0 ? Replace::kKeep
                       : head.overwrite == 1 ? Replace::kReplace
                       : head.overwrite == 2 ? Replace::kAsk : Replace::kKeep;
  std::unique_ptr<RARHeaderDataEx> h(new RARHeaderDataEx{});
  int entries = 0, kept = 0, failures = 0, exitCode = kExitOk;
  uint64_t bytes = 0;
  int rc;
  while ((rc = RARReadHeaderEx(handle, h.get())) == ERAR_SUCCESS) {
    const std::string path = RelativePathOf(*h);
    const bool directory = IsDirectoryEntry(*h);
    const uint64_t size = uint64_t{h->UnpSizeHigh} << 32 | h->UnpSize;
    int operation = RAR_SKIP;
    if (o.mode == Mode::kList) {
      const unsigned t = h->FileTime;
      printf("%12llu  %04u-%02u-%02u %02u:%02u  %s%s\n", static_cast<unsigned long long>(size), (t >> 25) + 1980,
             (t >> 21) & 15, (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, path.c_str(), directory ? "/" : "");
    } else if (o.mode == Mode::kTest) {
      operation = RAR_TEST;
    } else {
      operation = RAR_EXTRACT;
      if (!directory && unrar::OsIsFile(path)) {
        Replace answer = remembered == Replace::kAsk ? AskReplace(path, &remembered) : remembered;
        if (answer == Replace::kKeep) {
          printf("  kept     %s\n", path.c_str());
          operation = RAR_SKIP;
          kept++;
        }
      }
    }
    const int done = RARProcessFile(handle, operation, nullptr, nullptr);
    if (done != ERAR_SUCCESS) {
      fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), ProblemOf(done));
      failures++;
      const int code = ExitFor(done, state);
      if (code != kExitLeftOut || exitCode == kExitOk) exitCode = code;
      if (state.missingPart || done == ERAR_EOPEN) break;
      continue;
    }
    if (operation == RAR_SKIP && o.mode != Mode::kList) continue;
    entries++;
    bytes += size;
    if (o.mode == Mode::kTest) printf("  OK       %s\n", path.c_str());
    else if (o.mode == Mode::kExtract) printf("  %s%s\n", path.c_str(), directory ? "/" : "");
  }
  RARCloseArchive(handle);
  if (rc != ERAR_END_ARCHIVE && exitCode == kExitOk) {
    fprintf(stderr, "%s: the archive in this program %s\n", program,
            state.missingPart ? "continues in a part that is missing" : "is damaged");
    exitCode = state.missingPart ? kExitMissingPart : kExitDataError;
  }
  const char* what = o.mode == Mode::kList ? "listed" : o.mode == Mode::kTest ? "tested" : "extracted";
  printf("%d entries %s, %llu bytes", entries, what, static_cast<unsigned long long>(bytes));
  if (kept > 0) printf(", %d existing files kept", kept);
  if (failures > 0) printf(", %d failed", failures);
  printf("\n");
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    const char* slash = strrchr(argv[0], '/');
    program = slash != nullptr ? slash + 1 : argv[0];
  }
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    fprintf(stderr, kUsage, program);
    return kExitUsage;
  }
  const std::string self = sfxstub::OwnProgramFile();
  sfxstub::Head head;
  std::string message;
  sfxstub::HeadResult result = self.empty() ? sfxstub::HeadResult::kReadError : sfxstub::ReadHead(self, &head, &message);
  if (result == sfxstub::HeadResult::kOk && head.completed) result = sfxstub::CheckHead(head, &message);
  if (result != sfxstub::HeadResult::kOk) {
    if (result == sfxstub::HeadResult::kAltered)
      fprintf(stderr, "%s: this program was damaged or altered (%s); nothing was extracted\n", program, message.c_str());
    else
      fprintf(stderr, "%s: %s; nothing was extracted\n", program, message.empty() ? "the program cannot read itself" : message.c_str());
    return result == sfxstub::HeadResult::kMissingPart ? kExitMissingPart : kExitRefused;
  }
  if (!head.title.empty() && o.mode == Mode::kExtract) printf("%s\n", head.title.c_str());

  if (o.mode == Mode::kExtract) {
    const std::string directory = !o.directory.empty() ? o.directory : head.destination;
    if (!directory.empty()) {
      if (!unrar::OsMakeDirectories(unrar::OsSystemPath(directory)) || !sfxstub::ChangeDirectory(unrar::OsSystemPath(directory))) {
        fprintf(stderr, "%s: %s: the directory cannot be made\n", program, directory.c_str());
        return kExitWriteError;
      }
      printf("Extracting into %s\n", directory.c_str());
    }
  }
  return Run(head, o);
}
