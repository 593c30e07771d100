// One line of text from a stream, for the terminal services of every system.
#pragma once
#include <cstdio>
#include <string>

// One line from in, without its end (a CR before the LF goes too); false
// when nothing came before the end of input.
inline bool ReadLineFrom(FILE* in, std::string* line) {
  line->clear();
  bool got = false;
  for (int c; (c = fgetc(in)) != EOF;) {
    got = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return got;
}
