// What a start of the service does to the status key and the settings.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "status/settings_list.h"
#include "status/status_log.h"

namespace vel {

// Resets the health values to their start texts ("version", "service_start", "service_path",
// "critical_error", the error trio, the reload, record and query values, "log_global").
// The category logs, the settings, "user_cnt", "reload_user" and "service_stop" keep their
// values.
void ResetStatusValues(StatusLog& status, Clock& clock, std::string_view program_folder);

// Loads "path", "id" and "pass", then "server" and "update_server" (with their defaults:
// "http://localhost", and the booking server's address) into `settings`.
void LoadSettings(StatusLog& status, SettingsList& settings);

}  // namespace vel
