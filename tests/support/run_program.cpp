/*
 * Runs a program through the shell with its stdout and stderr redirected into files in a temporary
 * folder, then reads both files back along with the exit code.
 */
#include "support/run_program.h"

#include <cstdio>
#include <cstdlib>

#include "support/temp_dir.h"

namespace vel::testing {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot appear inside single quotes, so this closes the quote, adds an
      // escaped quote and reopens it: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

ProgramResult RunProgram(const std::string& environment, const std::string& program,
                         const std::string& arguments) {
  // The folder and both captured files are removed when RunProgram returns, after their contents
  // have been read.
  TempDir dir;
  const std::string out_file = dir.File("out");
  const std::string err_file = dir.File("err");
  const std::string command = environment + ShellQuote(program) + " " + arguments + " >" +
                              ShellQuote(out_file) + " 2>" + ShellQuote(err_file);
  const int status = std::system(command.c_str());
  ProgramResult result;
  // std::system gives the wait status; its exit code sits in the second byte.
  result.exit_code = status == -1 ? -1 : (status >> 8) & 0xFF;
  result.out = ReadFileBytes(out_file);
  result.err = ReadFileBytes(err_file);
  return result;
}

}  // namespace vel::testing
