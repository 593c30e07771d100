// Archive status values as sentences for people.
#pragma once
#include <cstdint>

// A sentence without a final full stop, for "rarfmt: <sentence>".
const char* StatusSentence(int32_t status);
// The program's exit code for a status: 0 for success, otherwise 1-9 by kind.
int ExitCodeForStatus(int32_t status);
