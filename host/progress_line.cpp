#include "host/progress_line.h"

#include <cstdio>

namespace {

constexpr double kLongWork = 2.0;  // seconds before speed and time left mean anything

std::string Rate(double bytesPerSecond) {
  char text[24];
  if (bytesPerSecond >= 1024.0 * 1024.0) {
    snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1024.0 * 1024.0));
  } else {
    snprintf(text, sizeof text, "%.0f KB/s", bytesPerSecond / 1024.0);
  }
  return text;
}

std::string TimeLeft(double seconds) {
  const auto s = static_cast<unsigned long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    snprintf(text, sizeof text, "%lu:%02lu:%02lu left", s / 3600, s / 60 % 60, s % 60);
  } else {
    snprintf(text, sizeof text, "%lu:%02lu left", s / 60, s % 60);
  }
  return text;
}

// The end of a name that does not fit, marked with "..." in front; counted
// in bytes, cut on a UTF-8 character's first byte.
std::string FitName(const std::string& name, size_t width) {
  if (name.size() <= width) return name;
  if (width <= 3) return std::string(width, '.');
  size_t from = name.size() - (width - 3);
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) from++;
  return "..." + name.substr(from);
}

}  // namespace

std::string FormatProgressLine(const ProgressFigures& f, int columns) {
  const size_t width = columns > 12 ? static_cast<size_t>(columns - 1) : 11;
  const size_t barWidth = width >= 120 ? 30 : width >= 60 ? 20 : 10;
  const int percent = f.percent < 0 ? 0 : f.percent > 100 ? 100 : f.percent;
  std::string line = "[";
  const size_t filled = static_cast<size_t>(percent) * barWidth / 100;
  line.append(filled, '#');
  line.append(barWidth - filled, '.');
  char number[8];
  snprintf(number, sizeof number, "] %3d%%", percent);
  line += number;
  if (f.seconds >= kLongWork && f.doneBytes > 0) {
    const double rate = static_cast<double>(f.doneBytes) / f.seconds;
    std::string speed = "  " + Rate(rate);
    if (f.totalBytes > f.doneBytes) speed += "  " + TimeLeft(static_cast<double>(f.totalBytes - f.doneBytes) / rate);
    // Speed and time give way to the name on a narrow terminal.
    if (line.size() + speed.size() + 10 <= width) line += speed;
  }
  if (line.size() + 2 < width && !f.name.empty()) line += "  " + FitName(f.name, width - line.size() - 2);
  if (line.size() > width) line.resize(width);
  return line;
}
