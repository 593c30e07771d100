// The stub's operating-system calls beyond the reading library's file layer.
#pragma once
#include <string>

namespace sfxstub {

// The full name of the running program file; empty when unknown.
std::string OwnProgramFile();
bool InputIsTerminal();
bool ChangeDirectory(const std::string& directory);
// Asks on the controlling terminal with echo off; false when there is none.
bool AskHidden(const char* prompt, std::string* answer);

}  // namespace sfxstub
