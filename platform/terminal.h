// The terminal, for the command-line host's questions and progress bar.
#pragma once
#include <cstddef>

enum class Stream { input, output, error };

// True when the stream is connected to a terminal.
bool IsTerminal(Stream stream);
// Width of the terminal on standard error in columns; 80 when unknown.
int TerminalColumns();
// Reads one line from standard input without echoing it (for passwords),
// without the line end. False at end of input.
bool ReadHiddenLine(char* out, size_t size);
// Reads one line from standard input, without the line end. False at end of input.
bool ReadLine(char* out, size_t size);
