// The long forms of the common options, and lists of names read from a file
// (@LISTFILE) or from standard input (-), turned into the arguments the
// commands parse: --solid is -s, --output=DIR is -o DIR, and so on.
#pragma once
#include <string>
#include <vector>

// The command's arguments (without the command name) with long options in
// their short form and each @LISTFILE (and, where names are taken, a lone
// -) replaced by the names it holds, one per line. False with a message in
// *error when a list cannot be read.
bool ExpandArguments(const std::vector<std::string>& in, std::vector<std::string>* out, std::string* error);
