/*
 * Implements the administrator's verbs on the status key and the status dashboard. Each command
 * checks its argument count first and answers a wrong count with a usage line and kExitUsage;
 * otherwise it reads or writes the key directly. The dashboard reads every value through SafeRead,
 * so one value of the wrong type cannot stop it. It flattens and shortens each value with Shown
 * and ends with the last lines of the system log. The text is built in Windows-1251 and converted
 * to UTF-8 only when printed.
 */
#include "service/status_commands.h"

#include <algorithm>

#include "core/cp1251.h"
#include "core/error.h"
#include "core/identity.h"
#include "core/text.h"
#include "service/command_line.h"
#include "status/settings_list.h"

namespace vel {

namespace {

constexpr std::size_t kDashboardLogLines = 15;
constexpr std::size_t kDashboardValueWidth = 200;

const char* TypeName(platform::ValueType type) {
  switch (type) {
    case platform::ValueType::kString:
      return "string";
    case platform::ValueType::kExpandString:
      return "expand";
    case platform::ValueType::kBinary:
      return "binary";
    case platform::ValueType::kNumber:
      return "number";
  }
  // Reached only for a type outside the four listed cases.
  return "unknown";
}

std::string Padded(std::string_view name, std::size_t width) {
  std::string text(name);
  // Names at or above the width are kept whole, so that row's column just shifts right.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// One line of the dashboard: long or multi-line values are shortened to stay readable.
std::string Shown(std::string_view value) {
  std::string text(value);
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  // Example: a 250-byte value is cut to its first 200 characters plus "... (250 bytes)"; the size
  // reported is that of the original value.
  if (text.size() > kDashboardValueWidth) {
    text = text.substr(0, kDashboardValueWidth) + "... (" + ToDecimal(value.size()) + " bytes)";
  }
  return text;
}

// The value's text, or a note when it has another type than text.
std::string SafeRead(platform::StatusKey& key, std::string_view name) {
  try {
    return key.ReadString(name);
  } catch (const Error& e) {
    return std::string("<") + e.what() + ">";
  }
}

std::vector<std::string_view> LastLines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  // Lines end at CRLF. A trailing CRLF adds no empty line, since the loop stops once the text is
  // empty, and a lone LF stays inside its line.
  while (!text.empty()) {
    const auto end = text.find("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  // Keeps the last count lines: with 20 lines and count 15, the first 5 are dropped.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - count);
  return lines;
}

}  // namespace

int CommandGet(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: vel_service get NAME\n";
    return kExitUsage;
  }
  const auto value = key.ReadValue(args[0]);
  // The type is checked before ReadString, so a non-text value is reported by its type and size;
  // an absent value goes on to ReadString.
  if (value && value->type != platform::ValueType::kString &&
      value->type != platform::ValueType::kExpandString) {
    err << "vel_service: '" << args[0] << "' holds a " << TypeName(value->type) << " value of "
        << value->data.size() << " bytes, not text\n";
    return kExitFailure;
  }
  out << key.ReadString(args[0]) << '\n';
  return kExitOk;
}

int CommandSet(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
  (void)out;
  std::vector<std::string> rest = args;
  platform::ValueType type = platform::ValueType::kString;
  // --type is recognised only as the first two arguments. Without it the value is written as a
  // string, and the value is handed over exactly as typed.
  if (rest.size() >= 2 && rest[0] == "--type") {
    const std::string& name = rest[1];
    if (name == "string") {
      type = platform::ValueType::kString;
    } else if (name == "expand") {
      type = platform::ValueType::kExpandString;
    } else if (name == "number") {
      type = platform::ValueType::kNumber;
    } else if (name == "binary") {
      type = platform::ValueType::kBinary;
    } else {
      err << "vel_service: unknown value type '" << name << "'\n"
          << "usage: vel_service set [--type string|expand|number|binary] NAME VALUE\n";
      return kExitUsage;
    }
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.size() != 2) {
    err << "usage: vel_service set [--type string|expand|number|binary] NAME VALUE\n";
    return kExitUsage;
  }
  key.WriteValue(rest[0], type, rest[1]);
  return kExitOk;
}

int CommandUnset(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  (void)out;
  if (args.size() != 1) {
    err << "usage: vel_service unset NAME\n";
    return kExitUsage;
  }
  // Exits 0 whether or not a value was removed, because RemoveValue's result is not checked.
  key.RemoveValue(args[0]);
  return kExitOk;
}

int CommandLog(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: vel_service log CATEGORY   (system, sql, global, login, zapis, delete)\n";
    return kExitUsage;
  }
  // Read without SafeRead, so an Error here leaves to the caller. CRs are dropped so the stored
  // CRLF lines print as LF lines.
  std::string text = key.ReadString("log_" + args[0]);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  out << cp1251::ToUtf8(text);
  return kExitOk;
}

std::string StatusDashboard(platform::StatusKey& key, const std::string& location) {
  std::string text;
  text.append(kDisplayName)
      .append(" (")
      .append(kServiceName)
      .append("), program version ")
      .append(kServiceVersionText)
      .append("\nStatus store: ")
      .append(location)
      .append("\n\nSettings\n");
  for (const char* name : {"path", "id", "pass", "server", "update_server", "proxy", "proxyport",
                           "proxylogin", "proxypass"}) {
    std::string value = SafeRead(key, name);
    const bool secret = std::string_view(name) == "pass" || std::string_view(name) == "proxypass";
    // Only a non-empty password is masked, so an unset one still shows as "(not set)".
    if (secret && !value.empty()) value = "******";
    if (value.empty()) {
      if (std::string_view(name) == "server") {
        value = std::string("(not set: ") + kDefaultServer + ")";
      } else if (std::string_view(name) == "update_server") {
        value = "(not set: the booking server)";
      } else {
        value = "(not set)";
      }
    }
    text.append("  ").append(Padded(name, 16)).append(Shown(value)).append("\n");
  }
  text.append("\nHealth\n");
  for (const char* name :
       {"version", "service_start", "service_stop", "service_path", "critical_error", "error",
        "error_msg", "error_time", "query_time", "query_in", "query_out", "reload_spec",
        "reload_rasp", "reload_user", "user_cnt", "record_cnt", "record_time"}) {
    text.append("  ").append(Padded(name, 16)).append(Shown(SafeRead(key, name))).append("\n");
  }
  text.append("\nLast lines of the system log\n");
  const std::string log = SafeRead(key, "log_system");
  const auto lines = LastLines(log, kDashboardLogLines);
  if (lines.empty()) text.append("  (empty)\n");
  for (const auto line : lines) text.append("  ").append(line).append("\n");
  return text;
}

int CommandStatus(platform::StatusKey& key, const std::string& location, std::ostream& out) {
  out << cp1251::ToUtf8(StatusDashboard(key, location));
  return kExitOk;
}

}  // namespace vel
