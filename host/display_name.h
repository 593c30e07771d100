// Names as the host prints them: control characters escaped, so that a name
// from an archive or a disk cannot move the cursor, clear the screen or
// forge a line of output.
#pragma once
#include <string>

// Bytes below 0x20, DEL, the C1 controls (U+0080..U+009F) and bytes that
// are not part of a UTF-8 character become \xHH; everything else is kept.
std::string Printable(const std::string& name);
// A host-form path as the user knows it (the system's separators), printable.
std::string ShownPath(const std::string& hostPath);

// A path the user gave, in the host's form the plug-in takes: backslash
// separators, and a backslash inside a POSIX name as the platform's
// stand-in character.
std::string HostForm(const std::string& systemPath);
