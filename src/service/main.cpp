// Program entry of vel_service.
#include <iostream>
#include <string>
#include <vector>

#include "service/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return vel::RunCommandLine(args, std::cout, std::cerr);
}
