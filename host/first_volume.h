// A volume that continues another one cannot be read on its own: the
// reading commands start again from the set's first volume, found by name.
#pragma once
#include <string>

#include "host/plugin.h"

// The first volume of the set a volume name belongs to: NAME.part2.rar ->
// NAME.part1.rar (the number's width kept), NAME.r00 or NAME.s12 ->
// NAME.rar. Empty when the name follows neither naming.
std::string FirstVolumeName(const std::string& volume);

// Opens *archive with the plug-in like OpenArchive, then, when its first
// entry continues from a volume before it, opens the set's first volume
// in its place (*archive is then that name). False with *exitCode when
// nothing could be opened; the message is printed.
bool OpenFromFirstVolume(Plugin& plugin, std::string* archive, int* exitCode);
