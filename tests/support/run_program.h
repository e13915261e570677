// Runs a program of the build with a shell command line and captures what it prints.
#pragma once

#include <string>

namespace vel::testing {

struct ProgramResult {
  int exit_code = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// `environment` is a prefix such as "VELSERVER2_STORE='/tmp/x' "; `arguments` are already
// quoted for the shell.
ProgramResult RunProgram(const std::string& environment, const std::string& program,
                         const std::string& arguments);

// Single-quotes a text for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace vel::testing
