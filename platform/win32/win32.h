// The Win32 headers for this layer, without their old macros that would
// rename platform functions (AnsiToOem, OemToAnsi, AnsiUpper) behind our back.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef AnsiToOem
#undef OemToAnsi
#undef AnsiToOemBuff
#undef OemToAnsiBuff
#undef AnsiUpper
#undef AnsiLower
