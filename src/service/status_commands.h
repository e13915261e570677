// The administrator's verbs on the status key: get, set, unset, status and log.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/status_key.h"

namespace vel {

// `get NAME`: the value's bytes and a newline. A value of another type than text is shown
// by its type and size on stderr, exit 1.
int CommandGet(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err);
// `set [--type string|expand|number|binary] NAME VALUE`.
int CommandSet(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err);
// `unset NAME`.
int CommandUnset(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);
// `log CATEGORY`: one log, converted to UTF-8 for the terminal.
int CommandLog(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err);
// `status`: settings (passwords masked), health values and the last lines of the system log,
// converted to UTF-8 for the terminal.
int CommandStatus(platform::StatusKey& key, const std::string& location, std::ostream& out);

// The dashboard's text, in Windows-1251.
std::string StatusDashboard(platform::StatusKey& key, const std::string& location);

}  // namespace vel
