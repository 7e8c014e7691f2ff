#pragma once
#include <cstdio>
#include <string_view>

namespace tarncam {

// The whole help: every command with its options.
void printUsage(std::FILE* to);
// One command's usage; false when there is no such command.
bool printCommandUsage(std::string_view command, std::FILE* to);

}  // namespace tarncam
