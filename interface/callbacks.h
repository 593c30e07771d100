// Calls into the host's callbacks, with the answers the plug-in gives them.
#pragma once
#include <cstdint>

// File-name callback; the answer is ignored.
void NotifyFileName(const char* fromName, const char* toName);
// Progress callback: 1 go on, 0 cancelled (status 2926 is set).
int ReportProgress(int32_t percent, int32_t byteCount);
// Signal callback with a 64-bit size.
void SignalHost(uint64_t size, int32_t code);
