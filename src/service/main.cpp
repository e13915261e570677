// Program entry of vel_service.
#include <iostream>

#include "platform/system.h"
#include "service/command_line.h"

int main(int argc, char** argv) {
  // Set before any output is written.
  vel::platform::UseUnicodeConsole();
  return vel::RunCommandLine(vel::platform::CommandLineArguments(argc, argv), std::cout, std::cerr);
}
