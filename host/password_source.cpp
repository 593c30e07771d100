/*
 * Finds the password for a command and rewrites its arguments so that the command sees a plain -P.
 * The arguments are copied one by one into a new list, leaving out the password options, whose
 * values are read at once. Only when none was given is the environment consulted. The length
 * checks then apply to whichever source won, and the caller's list is replaced only on success.
 */
#include "host/password_source.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

constexpr size_t kMaxPassword = 255;
constexpr int kUsage = 64;
constexpr int kUnreadable = 3;

bool IsChangeCommand(const std::string& c) { return c == "a" || c == "u" || c == "f"; }
// Other commands refuse the password options with a usage error but ignore RARFMT_PASSWORD, which
// may be set for the whole session.
bool TakesPassword(const std::string& c) {
  return IsChangeCommand(c) || c == "l" || c == "x" || c == "e" || c == "t" || c == "p" || c == "d";
}

// "--NAME VALUE" or "--NAME=VALUE" at i: the value, and i moved past it.
bool TakeValue(const std::vector<std::string>& a, size_t* i, const std::string& name, std::string* value,
               bool* missing) {
  const std::string& word = a[*i];
  if (word == name) {
    // True with *missing set means the option was recognised but ends the list; the caller reports
    // it.
    if (*i + 1 >= a.size()) {
      *missing = true;
      return true;
    }
    *value = a[++*i];
    return true;
  }
  // Comparing the "=" as well keeps a longer option name from matching. "--password-fd=3" gives
  // "3".
  if (word.compare(0, name.size() + 1, name + "=") == 0) {
    *value = word.substr(name.size() + 1);
    return true;
  }
  return false;
}

bool ReadFromDescriptor(const std::string& text, std::string* password, std::string* error) {
  char* end = nullptr;
  const long fd = strtol(text.c_str(), &end, 10);
  // strtol stops at the first character that is no digit, so "3x" leaves *end at 'x'. Empty text
  // would otherwise parse as 0, which is standard input.
  if (text.empty() || *end != '\0' || fd < 0 || fd > 65535) {
    *error = "--password-fd takes the number of an open file descriptor";
    return false;
  }
  const int code = ReadLineFromDescriptor(static_cast<int>(fd), password);
  if (code != 0) {
    *error = "--password-fd " + text + ": the password cannot be read (" + ErrorText(code) + ")";
    return false;
  }
  return true;
}

bool ReadFromFile(const std::string& name, std::string* password, std::string* error) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    // A stream gives no reason for its failure, so the file is probed for one; a probe that finds
    // none leaves the reason out.
    const int code = ProbeReadable(name.c_str());
    *error = "--password-file " + name + ": the password cannot be read" +
             (code != 0 ? std::string(" (") + ErrorText(code) + ")" : std::string());
    return false;
  }
  // Only the first line counts. The file is opened in binary, so a CR before the LF is still there
  // and is removed next.
  std::getline(in, *password);
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

}  // namespace

int TakePasswordSources(std::vector<std::string>* arguments, std::string* error) {
  std::vector<std::string>& a = *arguments;
  if (a.empty()) return 0;
  const std::string command = a[0];
  std::string password;
  bool given = false;
  std::vector<std::string> kept = {command};
  bool ended = false;
  for (size_t i = 1; i < a.size(); i++) {
    if (!ended && a[i] == "--") ended = true;
    std::string value;
    bool missing = false;
    const bool fd = !ended && TakeValue(a, &i, "--password-fd", &value, &missing);
    // Skipped when the first call matched, because i has then already moved on to the value.
    const bool file = !fd && !ended && TakeValue(a, &i, "--password-file", &value, &missing);
    if (!fd && !file) {
      kept.push_back(a[i]);
      continue;
    }
    if (missing) {
      *error = std::string(fd ? "--password-fd" : "--password-file") + " needs a value";
      return kUsage;
    }
    if (!TakesPassword(command)) {
      *error = "rarfmt " + command + " takes no password";
      return kUsage;
    }
    if (!(fd ? ReadFromDescriptor(value, &password, error) : ReadFromFile(value, &password, error))) return kUnreadable;
    given = true;
  }
  if (!given && TakesPassword(command)) {
    const char* env = getenv("RARFMT_PASSWORD");
    if (env != nullptr && *env != '\0') {
      password = env;
      // A change encrypts only when asked to; the reading commands take it
      // unless -P gives another.
      bool asked = false;
      bool explicitly = false;
      // Stops at "--", since what follows are names. The prefix test accepts both "-P" and
      // "-Pword".
      for (size_t i = 1; i < kept.size() && kept[i] != "--"; i++) {
        if (kept[i] == "-p") asked = true;
        if (kept[i].compare(0, 2, "-P") == 0) explicitly = true;
      }
      // For a, u and f without -p the variable is ignored and nothing is encrypted on its account.
      given = !explicitly && (IsChangeCommand(command) ? asked : true);
      if (given && asked) {
        for (size_t i = 1; i < kept.size() && kept[i] != "--"; i++) {
          // The password is now known, so -p must not remain to ask for one. Stepping i back
          // revisits the element that moved into the gap.
          if (kept[i] == "-p") kept.erase(kept.begin() + static_cast<long>(i--));
        }
      }
    }
  }
  if (given) {
    if (password.empty()) {
      *error = "the password is empty";
      return kUsage;
    }
    if (password.size() > kMaxPassword) {
      *error = "the password is too long (at most 255 characters)";
      return kUsage;
    }
    // Placed right after the command name, so it precedes any "--" and is read as an option.
    // Joined to -P, a password starting with "-" stays part of one argument.
    kept.insert(kept.begin() + 1, "-P" + password);
  }
  a = kept;
  return 0;
}
