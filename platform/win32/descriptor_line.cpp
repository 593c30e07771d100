/*
 * Reads one line from a descriptor a byte at a time, so nothing past the newline is consumed.
 */
#include <io.h>

#include <cerrno>

#include "platform/terminal.h"

int ReadLineFromDescriptor(int fd, std::string* line) {
  line->clear();
  for (;;) {
    char c = 0;
    const int n = _read(fd, &c, 1);
    if (n < 0) return errno;
    if (n == 0 || c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return 0;
}
