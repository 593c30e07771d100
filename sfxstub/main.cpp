// The self-extracting program: finds the archive behind its own head, checks
// the trailer when the head carries one, and extracts (or lists, or tests)
// with the reading library linked into it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "sfxstub/head.h"
#include "sfxstub/message.h"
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

using sfxstub::Decimal;
using sfxstub::Join;
using sfxstub::Stream;
using sfxstub::WriteText;

const char kUsage[] =
    " [-l | -t] [-y | -n] [-p PASSWORD] [DIR]\n"
    "  extracts the archive in this program into DIR (default: the directory the\n"
    "  program was made with, or the current directory)\n"
    "  -l           list the entries\n"
    "  -t           test every entry, write nothing\n"
    "  -y, -n       replace existing files, or keep them, without asking\n"
    "  -p PASSWORD  the password of encrypted entries\n";

enum class Mode { kExtract, kList, kTest };
// kAsk can come only from the trailer's setting; the command line offers just the other two.
enum class Replace { kKeep, kReplace, kAsk };

struct Options {
  Mode mode = Mode::kExtract;
  int replace = -1;  // -1: as the program was made
  std::string password;
  std::string directory;
};

const char* program = "sfx";

// A line on standard error, after the program's name.
void Complain(std::string_view text) { WriteText(Stream::kError, Join({program, ": ", text, "\n"})); }

// Shared between Run and the library's callback: Answer records here why it stopped, and Run reads
// it to choose message and exit code.
struct RunState {
  std::string password;
  bool missingPart = false;
};

int UNRAR_CALL Answer(unsigned int message, RAR_LPARAM userData, RAR_LPARAM p1, RAR_LPARAM p2) {
  auto* state = reinterpret_cast<RunState*>(userData);
  if (message == UCM_CHANGEVOLUME && p2 == RAR_VOL_ASK) {
    Complain(Join({"part ", reinterpret_cast<char*>(p1), " of the volume set is missing"}));
    state->missingPart = true;
    return -1;
  }
  if (message == UCM_NEEDPASSWORD) {
    if (state->password.empty() &&
        (!sfxstub::AskHidden("Password: ", &state->password) || state->password.empty())) {
      Complain("an entry is encrypted: give its password with -p PASSWORD");
      return -1;
    }
    // Cut to the library's buffer, as it would cut a longer one itself.
    char* out = reinterpret_cast<char*>(p1);
    const size_t room = static_cast<size_t>(p2);
    if (room == 0) return -1;
    const size_t n = state->password.size() < room ? state->password.size() : room - 1;
    std::memcpy(out, state->password.data(), n);
    out[n] = '\0';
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
    else if (a == "-o" && i + 1 < argc) o->directory = argv[++i];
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
    // Components are dropped, not resolved: "C:\a\..\b/c" skips the drive, then the empty first
    // component and the "..", and gives "a/b/c".
    if (!component.empty() && component != "." && component != "..") path += (path.empty() ? "" : "/") + component;
    component.clear();
  };
  for (; i < name.size(); i++) {
    if (name[i] == '/' || name[i] == '\\') flush();
    else component += name[i];
  }
  // The last component has no separator behind it, so it must be flushed here.
  flush();
  return path;
}

// The dictionary bits settle it when they hold the directory value. Otherwise the attributes are
// read by host system: a Unix mode of 0x41ED masks to 0x4000 and is a directory, 0x81A4 masks to
// 0x8000 and is not. Other hosts use the DOS directory bit 0x10.
bool IsDirectoryEntry(const RARHeaderDataEx& h) {
  if ((h.Flags & RHDF_DICTMASK) == RHDF_DIRECTORY) return true;
  return h.HostOS == RAR_OS_UNIX ? (h.FileAttr & 0xF000) == 0x4000 : (h.FileAttr & 0x10) != 0;
}

Replace AskReplace(const std::string& path, Replace* remembered) {
  if (!sfxstub::InputIsTerminal()) return Replace::kKeep;
  for (;;) {
    WriteText(Stream::kOutput, Join({path, " exists. Replace it? [y]es, [n]o, [a]ll, ne[v]er: "}));
    std::string line;
    if (!sfxstub::ReadLine(&line)) return Replace::kKeep;
    switch (line.empty() ? '\0' : line[0]) {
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
    Complain("the archive in this program cannot be opened");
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
      WriteText(Stream::kOutput, Join({Decimal(size, 12), "  ", Decimal((t >> 25) + 1980, 4, '0'), "-",
                                       Decimal((t >> 21) & 15, 2, '0'), "-", Decimal((t >> 16) & 31, 2, '0'), " ",
                                       Decimal((t >> 11) & 31, 2, '0'), ":", Decimal((t >> 5) & 63, 2, '0'), "  ", path,
                                       directory ? "/\n" : "\n"}));
    } else if (o.mode == Mode::kTest) {
      operation = RAR_TEST;
    } else {
      operation = RAR_EXTRACT;
      if (!directory && unrar::OsIsFile(path)) {
        Replace answer = remembered == Replace::kAsk ? AskReplace(path, &remembered) : remembered;
        if (answer == Replace::kKeep) {
          WriteText(Stream::kOutput, Join({"  kept     ", path, "\n"}));
          operation = RAR_SKIP;
          kept++;
        }
      }
    }
    const int done = RARProcessFile(handle, operation, nullptr, nullptr);
    if (done != ERAR_SUCCESS) {
      Complain(Join({path, ": ", ProblemOf(done)}));
      failures++;
      const int code = ExitFor(done, state);
      if (code != kExitLeftOut || exitCode == kExitOk) exitCode = code;
      if (state.missingPart || done == ERAR_EOPEN) break;
      continue;
    }
    if (operation == RAR_SKIP && o.mode != Mode::kList) continue;
    entries++;
    bytes += size;
    if (o.mode == Mode::kTest) WriteText(Stream::kOutput, Join({"  OK       ", path, "\n"}));
    else if (o.mode == Mode::kExtract) WriteText(Stream::kOutput, Join({"  ", path, directory ? "/\n" : "\n"}));
  }
  RARCloseArchive(handle);
  if (rc != ERAR_END_ARCHIVE && exitCode == kExitOk) {
    Complain(Join({"the archive in this program ",
                   state.missingPart ? "continues in a part that is missing" : "is damaged"}));
    exitCode = state.missingPart ? kExitMissingPart : kExitDataError;
  }
  const char* what = o.mode == Mode::kList ? "listed" : o.mode == Mode::kTest ? "tested" : "extracted";
  WriteText(Stream::kOutput,
            Join({Decimal(static_cast<unsigned>(entries)), " entries ", what, ", ", Decimal(bytes), " bytes",
                  kept > 0 ? Join({", ", Decimal(static_cast<unsigned>(kept)), " existing files kept"}) : "",
                  failures > 0 ? Join({", ", Decimal(static_cast<unsigned>(failures)), " failed"}) : "", "\n"}));
  return exitCode;
}

}  // namespace

int sfxstub::RunProgram(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    program = argv[0];
    for (const char* c = argv[0]; *c != '\0'; c++)
      if (*c == '/' || *c == '\\') program = c + 1;
  }
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    WriteText(Stream::kError, Join({"usage: ", program, kUsage}));
    return kExitUsage;
  }
  const std::string self = sfxstub::OwnProgramFile();
  sfxstub::Head head;
  std::string message;
  sfxstub::HeadResult result = self.empty() ? sfxstub::HeadResult::kReadError : sfxstub::ReadHead(self, &head, &message);
  if (result == sfxstub::HeadResult::kOk && head.completed) result = sfxstub::CheckHead(head, &message);
  if (result != sfxstub::HeadResult::kOk) {
    if (result == sfxstub::HeadResult::kAltered)
      Complain(Join({"this program was damaged or altered (", message, "); nothing was extracted"}));
    else
      Complain(Join({message.empty() ? "the program cannot read itself" : message, "; nothing was extracted"}));
    return result == sfxstub::HeadResult::kMissingPart ? kExitMissingPart : kExitRefused;
  }
  if (!head.title.empty() && o.mode == Mode::kExtract) WriteText(Stream::kOutput, Join({head.title, "\n"}));

  if (o.mode == Mode::kExtract) {
    const std::string directory = !o.directory.empty() ? o.directory : head.destination;
    if (!directory.empty()) {
      if (!unrar::OsMakeDirectories(unrar::OsSystemPath(directory)) || !sfxstub::ChangeDirectory(unrar::OsSystemPath(directory))) {
        Complain(Join({directory, ": the directory cannot be made"}));
        return kExitWriteError;
      }
      WriteText(Stream::kOutput, Join({"Extracting into ", directory, "\n"}));
    }
  }
  return Run(head, o);
}
