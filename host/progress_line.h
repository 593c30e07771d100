// The one-line progress display of a and the reading commands: bar,
// percentage, the item being worked on, and on long work the throughput and
// the time left; never wider than the terminal, so a redraw stays on its line.
#pragma once
#include <cstdint>
#include <string>

struct ProgressFigures {
  int percent = 0;          // 0..100
  std::string name;         // printable already
  double seconds = 0;       // since the work began
  uint64_t doneBytes = 0;
  uint64_t totalBytes = 0;  // 0 when unknown
};

// At most columns - 1 characters (the last column would wrap on some terminals).
std::string FormatProgressLine(const ProgressFigures& figures, int columns);
