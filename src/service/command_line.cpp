/*
 * Parses the program's arguments and runs the matching command. Install switches are tried first,
 * then the bare service start and "run", then the verb table. For a verb, the status key is opened
 * in that verb's mode and handed to its handler; errors of type Error become a message on err and
 * exit code 1. An unknown verb prints usage and gives exit code 2 without opening the key.
 */
#include "service/command_line.h"

#include <functional>
#include <memory>

#include "core/error.h"
#include "platform/status_key.h"
#include "service/install_commands.h"
#include "service/service_process.h"
#include "service/sql_command.h"
#include "service/status_commands.h"

namespace vel {

namespace {

using KeyVerb = std::function<int(platform::StatusKey&, const std::string& location,
                                  const std::vector<std::string>&, std::ostream&, std::ostream&)>;

struct VerbEntry {
  const char* name;
  // Reading verbs open the key read-only: they work on a read-only store and while the
  // service holds its write lock.
  platform::StoreUse use;
  // One signature for every handler; the lambdas below drop the location except for "status".
  KeyVerb run;
};

const VerbEntry kKeyVerbs[] = {
    {"get", platform::StoreUse::kRead,
     [](auto& key, auto&, const auto& a, auto& o, auto& e) { return CommandGet(key, a, o, e); }},
    {"set", platform::StoreUse::kAdminister,
     [](auto& key, auto&, const auto& a, auto& o, auto& e) { return CommandSet(key, a, o, e); }},
    {"unset", platform::StoreUse::kAdminister,
     [](auto& key, auto&, const auto& a, auto& o, auto& e) { return CommandUnset(key, a, o, e); }},
    {"log", platform::StoreUse::kRead,
     [](auto& key, auto&, const auto& a, auto& o, auto& e) { return CommandLog(key, a, o, e); }},
    {"status", platform::StoreUse::kRead,
     [](auto& key, const std::string& location, const auto& a, auto& o, auto& e) {
       // Only "status" checks its own argument count here; the other verbs check theirs in their
       // commands.
       if (!a.empty()) {
         e << "usage: vel_service status\n";
         return kExitUsage;
       }
       return CommandStatus(key, location, o);
     }},
    {"sql", platform::StoreUse::kRead,
     [](auto& key, auto&, const auto& a, auto& o, auto& e) { return CommandSql(key, a, o, e); }},
};

}  // namespace

const char* UsageText() {
  return "usage:\n"
         "  vel_service /INSTALL [/SILENT]   register the service with systemd\n"
         "  vel_service /UNINSTALL [/SILENT] remove it\n"
         "  vel_service                      run as the service (when systemd starts it)\n"
         "  vel_service run                  run the service in the foreground until Ctrl-C\n"
         "  vel_service get NAME             print one value of the status key\n"
         "  vel_service set [--type T] NAME VALUE\n"
         "                                   write one value (T: string, expand, number, binary)\n"
         "  vel_service unset NAME           delete one value\n"
         "  vel_service status               settings, health values and recent log lines\n"
         "  vel_service log CATEGORY         print one log (system, sql, global, login, zapis,"
         " delete)\n"
         "  vel_service sql STATEMENT [--path DIR]\n"
         "                                   run one statement on the clinic database (folder:"
         " the path setting)\n"
         "The status key is the file named by VELSERVER2_STORE"
         " (default /var/lib/velserver2/status.db).\n";
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Only the first argument is checked, so "/INSTALL" elsewhere reaches a verb as a plain
  // argument.
  if (const auto installed = RunInstallSwitches(args, out, err)) return *installed;
  if (args.empty()) return RunAsServiceOrReport();
  // "run" with further arguments is not the foreground run; it falls to the verb table and is
  // unknown there.
  if (args.size() == 1 && args[0] == "run") return RunServiceProcess();
  const std::string& verb = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& entry : kKeyVerbs) {
    // Verb names compare exactly, letter case included.
    if (verb != entry.name) continue;
    // The key is opened only after a verb matched, so a mistyped verb never touches the store.
    const std::string location = platform::StatusKeyLocation();
    std::unique_ptr<platform::StatusKey> key;
    try {
      key = platform::OpenStatusKey(location, entry.use);
    } catch (const Error& e) {
      err << "vel_service: " << e.what() << "\n";
      return kExitFailure;
    }
    try {
      return entry.run(*key, location, rest, out, err);
    } catch (const Error& e) {
      err << "vel_service: " << e.what() << "\n";
      return kExitFailure;
    }
  }
  err << "vel_service: unknown command '" << verb << "'\n" << UsageText();
  return kExitUsage;
}

}  // namespace vel
