// The terminal as the host's commands use it: whether output goes to one,
// and reading a secret without echo.
#pragma once
#include <cstdio>
#include <string>

bool IsTerminal(FILE* stream);
// Reads one line from the controlling terminal with echo off, after showing
// prompt on it. False when there is no terminal or input ends.
bool ReadSecretLine(const char* prompt, std::string* line);
