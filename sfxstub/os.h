// The stub's operating-system calls beyond the reading library's file layer.
#pragma once
#include <string>

namespace sfxstub {

// The program itself, entered from the system's own entry point with its
// arguments in UTF-8; answers the exit status.
int RunProgram(int argc, char** argv);

// The full name of the running program file; empty when unknown.
std::string OwnProgramFile();
bool InputIsTerminal();
bool ChangeDirectory(const std::string& directory);
// Asks on the controlling terminal with echo off; false when there is none.
bool AskHidden(const char* prompt, std::string* answer);

enum class Stream { kOutput, kError };
// UTF-8 text as it stands; a Windows console is given it as wide characters.
void WriteText(Stream stream, const std::string& text);
// One line of standard input without its line end; false at its end.
bool ReadLine(std::string* line);

}  // namespace sfxstub
