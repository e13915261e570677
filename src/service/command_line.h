// The program's command line: the administrator's verbs and the service switches.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vel {

// Exit codes of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs the verb named by args[0] (args excludes the program name); returns the exit code.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The text shown for a wrong command line.
const char* UsageText();

}  // namespace vel
