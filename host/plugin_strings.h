// The plug-in takes and gives narrow strings in the system's ANSI code page;
// the host works in UTF-8. Where the two differ (Windows before UTF-8 became
// a program's code page), the string exports and callbacks are bound through
// converting stand-ins, and a name the code page cannot express is refused
// with a message, never handed on as '?'.
#pragma once
#include "host/plugin.h"

// Rebinds the plug-in's string exports through the conversions when the
// code page is not UTF-8; nothing to do otherwise.
void BindStringConversions(Plugin* plugin);
// The host's UTF-8 form of a name the plug-in gave.
std::string FromPluginString(const char* text);
