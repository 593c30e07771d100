// Operating-system services the plug-in asks for. One implementation per
// operating system lives beside this header (posix/ now); nothing outside
// platform/ includes an operating-system header.
#pragma once
#include <cstddef>
#include <cstdint>

// Turns a host-form name (backslash separators) into the system's form.
// Returns false when it does not fit in size bytes.
bool ToSystemPath(const char* hostName, char* out, size_t size);
