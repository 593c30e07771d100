// The terminal, for the command-line host: whether a stream goes to one, its
// width for the progress bar, questions and hidden passwords, and Ctrl-C.
#pragma once
#include <string>
#include <vector>

enum class Stream { input, output, error };

// True when the stream is connected to a terminal.
bool IsTerminal(Stream stream);
// Width of the terminal on standard error in columns; 80 when unknown.
int TerminalColumns();

// The program's arguments in UTF-8 (on Windows from the wide command line,
// whatever the code page), the program's name first.
std::vector<std::string> ReadArguments(int argc, char** argv);
// Makes the terminal show the program's UTF-8 text as it is, for as long as
// the program runs.
void PrepareTerminalText();
// Standard output takes bytes as they are (no line-end translation).
void MakeOutputBinary();

// Reads one line from standard input into *line, without the line end.
// False at end of input.
bool ReadLine(std::string* line);
// Shows prompt on the controlling terminal and reads one line from it with
// echo off (for passwords), without the line end. False when there is no
// terminal or input ends.
bool ReadHiddenLine(const char* prompt, std::string* line);

// Reads one line (without its line end) from the open file descriptor fd,
// which a script hands over with a password: nothing of it appears on the
// command line. 0, or the system's error code (EBADF for no such descriptor).
int ReadLineFromDescriptor(int fd, std::string* line);
// While caught, Ctrl-C only raises a flag (WasInterrupted) so that a run can
// stop at the next block of data; ReleaseInterrupt restores the handler.
void CatchInterrupt();
void ReleaseInterrupt();
bool WasInterrupted();
// The same for SIGTERM and SIGHUP: a change of an existing archive winds
// down through its own clean-up (its temporary directory included) instead
// of ending where it stands.
void CatchTermination();
void ReleaseTermination();
