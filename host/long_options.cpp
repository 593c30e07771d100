/*
 * Rewrites a command's argument list in one left-to-right pass, appending to the output vector.
 * Each argument is tried first as a long option, then as a name list, and is otherwise copied
 * unchanged. An option that takes a separate value carries the following argument along
 * unexamined, so "-o -" keeps its dash. After "--" options are no longer recognised, while name
 * lists still expand.
 */
#include "host/long_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

struct LongOption {
  const char* name;
  const char* shortForm;
  bool takesValue;
};

constexpr LongOption kLongOptions[] = {
    {"--solid", "-s", false},      {"--quiet", "-q", false},     {"--yes", "-y", false},
    {"--output", "-o", true},      {"--exclude", "-x", true},    {"--password", "-P", true},
    {"--format", "-f", true},
};

// Matches the exact name, or NAME=VALUE where the option takes a value. "--output=dir" gives "-o"
// and "dir"; "--outputs" and "--solid=1" match nothing and pass through as they are.
const LongOption* FindLong(const std::string& argument, std::string* inlineValue, bool* hasInline) {
  for (const LongOption& o : kLongOptions) {
    const size_t n = strlen(o.name);
    if (argument.compare(0, n, o.name) != 0) continue;
    if (argument.size() == n) {
      *hasInline = false;
      return &o;
    }
    // The prefix matched and the sizes differ, so the argument is longer than n and index n
    // exists.
    if (o.takesValue && argument[n] == '=') {
      *inlineValue = argument.substr(n + 1);
      *hasInline = true;
      return &o;
    }
  }
  return nullptr;
}

// One name a line; a CR before the LF goes, empty lines are skipped.
bool ReadNames(FILE* in, std::vector<std::string>* out) {
  std::string line;
  for (int c; (c = fgetc(in)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out->push_back(line);
    line.clear();
  }
  // The last line may lack its LF; without this its name would be lost.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) out->push_back(line);
  // fgetc returns EOF for a read error as well as for the end, and ferror tells them apart.
  return ferror(in) == 0;
}

// Options whose value is the next argument: that value is never a list.
bool TakesNextValue(const std::string& a) {
  static const char* const kValued[] = {"-P", "-o", "-x", "-C", "-f", "-d", "-m", "-v", "--dest", "--title"};
  for (const char* v : kValued)
    if (a == v) return true;
  return false;
}

}  // namespace

bool ExpandArguments(const std::vector<std::string>& in, std::vector<std::string>* out, std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < in.size(); i++) {
    const std::string& a = in[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      out->push_back(a);
      continue;
    }
    std::string value;
    bool hasInline = false;
    const LongOption* o = optionsEnded ? nullptr : FindLong(a, &value, &hasInline);
    if (o != nullptr) {
      out->push_back(o->shortForm);
      if (hasInline) {
        out->push_back(value);
      } else if (o->takesValue && i + 1 < in.size()) {
        // Pushing the value here and stepping over it keeps a value such as "@x" from being opened
        // as a list.
        out->push_back(in[++i]);
      }
      continue;
    }
    // A name list: @FILE, or - for standard input.
    if (a == "-" || (a.size() > 1 && a[0] == '@')) {
      FILE* list = a == "-" ? stdin : fopen(a.c_str() + 1, "r");
      if (list == nullptr) {
        *error = a.substr(1) + ": the list of names cannot be read (" + ErrorText(errno) + ")";
        return false;
      }
      const bool read = ReadNames(list, out);
      // Standard input was not opened here, so it stays open.
      if (list != stdin) fclose(list);
      if (!read) {
        *error = (a == "-" ? std::string("standard input") : a.substr(1)) + ": the list of names cannot be read";
        return false;
      }
      continue;
    }
    out->push_back(a);
    if (!optionsEnded && TakesNextValue(a) && i + 1 < in.size()) out->push_back(in[++i]);
  }
  return true;
}
