#include "service/install_commands.h"

#include "core/cp1251.h"
#include "core/error.h"
#include "core/identity.h"
#include "platform/service_host.h"
#include "platform/system.h"
#include "service/command_line.h"

namespace vel {

namespace {

platform::ServiceDefinition ThisService() {
  return platform::ServiceDefinition{kServiceName, std::string(kDisplayName),
                                     platform::ProgramPath()};
}

int Report(bool install, bool silent, std::ostream& out, std::ostream& err) {
  try {
    if (install) {
      platform::InstallService(ThisService());
    } else {
      platform::UninstallService(ThisService());
    }
  } catch (const std::exception& e) {
    const std::string message = std::string("Service \"") + std::string(kDisplayName) +
                                "\" failed to " + (install ? "install" : "uninstall") +
                                " with error: \"" + e.what() + "\"";
    err << cp1251::ToUtf8(message) << "\n";
    return kExitFailure;
  }
  if (!silent) {
    out << (install ? "Service installed successfully" : "Service uninstalled successfully")
        << "\n";
  }
  return kExitOk;
}

}  // namespace

bool HasSwitch(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& arg : args) {
    if (arg.size() == name.size() + 1 && (arg[0] == '/' || arg[0] == '-') &&
        cp1251::EqualsNoCase(std::string_view(arg).substr(1), name)) {
      return true;
    }
  }
  return false;
}

std::optional<int> RunInstallSwitches(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err) {
  const bool silent = HasSwitch(args, "SILENT");
  if (HasSwitch(args, "INSTALL")) return Report(true, silent, out, err);
  if (HasSwitch(args, "UNINSTALL")) return Report(false, silent, out, err);
  return std::nullopt;
}

}  // namespace vel
