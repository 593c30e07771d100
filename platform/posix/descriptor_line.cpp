#include <unistd.h>

#include <cerrno>

#include "platform/terminal.h"

int ReadLineFromDescriptor(int fd, std::string* line) {
  line->clear();
  // Byte by byte: nothing after the line is taken from a pipe the caller may
  // go on using.
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0 || c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return 0;
}
