// The switches that register and remove the service: /INSTALL or /UNINSTALL as the command
// itself (the first argument), optionally followed by /SILENT; also with '-', letter case
// ignored. Anywhere else they are plain arguments, so `set pass -install` sets a password and
// `sql /UNINSTALL` runs a statement.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vel {

// True when `arg` is the switch: '/' or '-' followed by `name`, ignoring case.
bool IsSwitch(std::string_view arg, std::string_view name);

// Runs /INSTALL or /UNINSTALL when the command line begins with one; nullopt otherwise. Any
// argument after it other than /SILENT is a wrong command line (usage, exit code 2).
std::optional<int> RunInstallSwitches(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err);

}  // namespace vel
