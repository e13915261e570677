// The switches that register and remove the service: /INSTALL, /UNINSTALL and /SILENT
// (also with '-', letter case ignored, anywhere on the command line).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vel {

// True when one argument is the switch: '/' or '-' followed by `name`, ignoring case.
bool HasSwitch(const std::vector<std::string>& args, std::string_view name);

// Runs /INSTALL or /UNINSTALL when the command line holds one; nullopt otherwise.
std::optional<int> RunInstallSwitches(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err);

}  // namespace vel
