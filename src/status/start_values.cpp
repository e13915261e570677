/*
 * Writes the start texts of the health values into the status key, and copies the connection
 * settings from the key into a SettingsList. ResetStatusValues touches only the names it lists.
 * LoadSettings reads "server" before "update_server" because an empty update server falls back to
 * the server already chosen.
 */
#include "status/start_values.h"

#include "core/cp1251_literal.h"
#include "core/identity.h"
#include "core/regional.h"

namespace vel {

void ResetStatusValues(StatusLog& status, Clock& clock, std::string_view program_folder) {
  // The literal gives the text in Windows-1251 bytes. Both critical_error and error_msg start with
  // it, while error and error_time start empty.
  const std::string_view not_found = "Не обнаружено"_cp1251;
  status.Write("version", kServiceVersionText);
  status.Write("service_start", TimestampText(clock.Now()));
  status.Write("service_path", program_folder);
  status.Write("critical_error", not_found);
  status.Write("error", "");
  status.Write("error_time", "");
  status.Write("error_msg", not_found);
  for (const char* name : {"reload_spec", "reload_rasp", "record_sysf"}) status.Write(name, "");
  // The record count starts as "0" rather than empty, so later bookings have a number to count up
  // from.
  status.Write("record_cnt", "0");
  for (const char* name : {"record_time", "query_in", "query_out", "query_time", "log_global"}) {
    status.Write(name, "");
  }
}

void LoadSettings(StatusLog& status, SettingsList& settings) {
  for (const char* name : {"path", "id", "pass"}) settings.Set(name, status.Read(name));
  std::string server = status.Read("server");
  if (server.empty()) server = kDefaultServer;
  settings.Set("server", server);
  std::string update_server = status.Read("update_server");
  // Example: with "server" and "update_server" both empty in the key, both settings become
  // kDefaultServer.
  if (update_server.empty()) update_server = server;
  settings.Set("update_server", update_server);
}

}  // namespace vel
