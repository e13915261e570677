/*
 * Registers or removes the service when the command line starts with /INSTALL or /UNINSTALL.
 * RunInstallSwitches checks the arguments and Report performs the action, then tells the outcome
 * on the console or in a message box.
 */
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

// Started from a console or a script, the texts go there and the exit code tells the outcome,
// so an unattended install never waits; otherwise they are message boxes.
int Report(bool install, bool silent, std::ostream& out, std::ostream& err) {
  const bool console = platform::MessagesGoToConsole();
  try {
    if (install) {
      platform::InstallService(ThisService());
    } else {
      platform::UninstallService(ThisService());
    }
  } catch (const std::exception& e) {
    // The message is built in Windows-1251 and converted to UTF-8 only for the console.
    const std::string message = std::string("Service \"") + std::string(kDisplayName) +
                                "\" failed to " + (install ? "install" : "uninstall") +
                                " with error: \"" + e.what() + "\"";
    if (console) {
      err << cp1251::ToUtf8(message) << "\n";
    } else {
      platform::ShowMessageBox(message, true);
    }
    return kExitFailure;
  }
  // /SILENT hides only the success message; a failure is always shown.
  if (!silent) {
    const char* message =
        install ? "Service installed successfully" : "Service uninstalled successfully";
    if (console) {
      out << message << "\n";
    } else {
      platform::ShowMessageBox(message, false);
    }
  }
  return kExitOk;
}

}  // namespace

bool IsSwitch(std::string_view arg, std::string_view name) {
  // The length check comes first, so "-Install" matches INSTALL but "/INSTALLX" and "INSTALL" do
  // not.
  return arg.size() == name.size() + 1 && (arg[0] == '/' || arg[0] == '-') &&
         cp1251::EqualsNoCase(arg.substr(1), name);
}

std::optional<int> RunInstallSwitches(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err) {
  if (args.empty()) return std::nullopt;
  const bool install = IsSwitch(args.front(), "INSTALL");
  if (!install && !IsSwitch(args.front(), "UNINSTALL")) return std::nullopt;
  bool silent = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // /SILENT may be repeated; any other argument stops before anything is installed.
    if (!IsSwitch(args[i], "SILENT")) {
      err << "vel_service: unexpected argument '" << args[i] << "' after " << args.front() << "\n"
          << UsageText();
      return kExitUsage;
    }
    silent = true;
  }
  return Report(install, silent, out, err);
}

}  // namespace vel
