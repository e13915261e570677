/*
 * TZezUvozizo2 is the service module: it holds the status store, the database connection and
 * query, the timer, the exchange client, the settings and the patient directory. ServiceStart
 * attaches the status key and loads the settings; the timer tick then checks the database and runs
 * passes back to back until StopRequested is 1. StopRequested is shared by the stop and shutdown
 * handlers, the loop and the exchange context. The remaining methods forward to the booking,
 * patient and publishing functions with the module's db_, status_ and directory_.
 */
#include "service/service_module.h"

#include "admin/build_info.h"
#include "booking/book_slot.h"
#include "booking/book_slot_by_policy.h"
#include "booking/cancel_booking.h"
#include "booking/slot_exports.h"
#include "core/cp1251_literal.h"
#include "core/regional.h"
#include "core/text.h"
#include "exchange/run_exchange.h"
#include "patients/patient_exports.h"
#include "patients/patient_load.h"
#include "patients/patient_login.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "publish/export_table.h"
#include "publish/reference_tables.h"
#include "status/start_values.h"

namespace vel {

// options_.clock must be non-null and outlive the module; clock_ binds to what it points at.
TZezUvozizo2::TZezUvozizo2(ModuleOptions options)
    : options_(std::move(options)),
      clock_(*options_.clock),
      status_(status_key_, clock_),
      ADO(clock_),
      SQL(ADO),
      Timer1(options_.timer_interval),
      db_{ADO, SQL, status_, clock_},
      random_(std::random_device{}()) {
  Client.set_timeouts(options_.timeouts);
}

void TZezUvozizo2::ServiceStart() {
  // Cleared so a start after an earlier stop runs the loop again.
  StopRequested = 0;
  try {
    status_key_.Attach(options_.open_status_key());
  } catch (const std::exception&) {
    // Not reported here: the first write below fails and with it the start.
    status_key_.Attach(nullptr);
  }
  ResetStatusValues(status_, clock_, options_.program_folder);
  // Emptied first so values of a previous start do not remain when the store lacks them.
  settings_ = SettingsList{};
  LoadSettings(status_, settings_);
  cycle_.ReplyData = kPong;
  status_.SetExchangeMark(clock_.Now());
}

void TZezUvozizo2::ServiceStop() {
  StopRequested = 1;
  Client.Disconnect();
  // Never waits for the disk: the store commits it within a second, and at the latest when it
  // closes at the end of the process, with whatever the main loop still writes.
  status_.Write("service_stop", TimestampText(clock_.Now()));
}

void TZezUvozizo2::SystemShutdown() {
  StopRequested = 1;
  // Like ServiceStop, but nothing is written to the status store.
  Client.Disconnect();
}

void TZezUvozizo2::ApplyProxySettings() {
  exchange::ProxySettings proxy = Client.proxy();
  try {
    if (status_.Read("proxy").empty()) {
      // With no proxy server, only basic authentication is turned off; server, user and port keep
      // their last values.
      proxy.basic_authentication = false;
      Client.set_proxy(proxy);
      return;
    }
    for (const char* name : {"proxy", "proxylogin", "proxypass", "proxyport"}) {
      settings_.Set(name, status_.Read(name));
    }
    proxy.server = settings_.Get("proxy");
    proxy.password = settings_.Get("proxypass");
    proxy.user_name = settings_.Get("proxylogin");
    Client.set_proxy(proxy);
    const auto port = ParseInt32(settings_.Get("proxyport"));
    // Example: "8080" sets the port and basic authentication; "0", "70000" or text leave the
    // server, user and password applied without them.
    if (!port || *port < 1 || *port > 65535) return;  // what was set so far stays set
    proxy.port = *port;
    proxy.basic_authentication = true;
    Client.set_proxy(proxy);
  } catch (const std::exception&) {
    // Proxy settings that cannot be applied are ignored without a trace.
  }
}

bool TZezUvozizo2::DatabaseOpens() {
  try {
    // The connection string set here stays on ADO; ExportTable later opens the connection without
    // setting it again.
    ADO.SetConnectionString(db::ClinicConnectionString(settings_.Get("path")));
    ADO.Open();
    ADO.Close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TZezUvozizo2::PrepareMainLoop() {
  cycle_.ResetForMainLoop();
  ApplyProxySettings();
  if (DatabaseOpens()) return true;
  status_.Write("critical_error", "Проверьте путь к регистратуре и драйвер FoxPro"_cp1251);
  StopRequested = 1;
  return false;
}

void TZezUvozizo2::Timer1Timer() {
  // The loop runs inside this one tick; disabling the timer first keeps another tick from starting
  // alongside it. A failed preparation leaves it disabled.
  Timer1.SetEnabled(false);
  if (!PrepareMainLoop()) return;
  while (StopRequested.load() != 1) {
    try {
      RunPass();
    } catch (const std::exception&) {
      status_.WriteLog("system", "CRITICAL ERROR!");
      status_.SetErrorStatus(kErrorMainLoop, "Ошибка выполнения основного цикла"_cp1251);
      StopRequested = 1;
      Timer1.SetEnabled(true);
    }
  }
}

void TZezUvozizo2::RunPass() {
  status_.WriteLog("global", "Go.");
  // Written before the exchange; query_out afterwards holds the reply data this pass left in the
  // cycle state.
  status_.Write("query_time", TimestampText(clock_.Now()));
  RunExchange();
  status_.Write("query_out", cycle_.ReplyData);
  status_.WriteLog("global", "End.");
}

void TZezUvozizo2::Dispatch(const std::string& reply) {
  vel::Dispatch(reply, cycle_, status_, *this);
}

void TZezUvozizo2::RunExchange() {
  ExchangeContext context{clock_,     status_, settings_,     cycle_,
                          directory_, Client,  StopRequested, *this};
  vel::RunExchange(context);
}

std::string TZezUvozizo2::ListFreeSlots() { return vel::ListFreeSlots(db_); }

std::string TZezUvozizo2::ListBusySlots() { return vel::ListBusySlots(db_); }

std::string TZezUvozizo2::LoginPatient(const std::string& surname, const std::string& policy) {
  return vel::LoginPatient(directory_, status_, clock_, surname, policy);
}

ScheduleOutcome TZezUvozizo2::BookSlot(const SlotRequest& request) {
  return vel::BookSlot(db_, status_, directory_, request);
}

ScheduleOutcome TZezUvozizo2::BookSlotByPolicy(const SlotRequest& request) {
  return vel::BookSlotByPolicy(db_, status_, request);
}

ScheduleOutcome TZezUvozizo2::CancelBooking(const SlotRequest& request) {
  return vel::CancelBooking(db_, directory_, request);
}

ScheduleOutcome TZezUvozizo2::CancelBookingByPolicy(const SlotRequest& request) {
  return vel::CancelBookingByPolicy(db_, request);
}

std::string TZezUvozizo2::PublishReferenceTables() { return vel::PublishReferenceTables(db_); }

std::string TZezUvozizo2::ExportGroups() { return vel::ExportGroups(db_); }

std::string TZezUvozizo2::ExportPatientsBySurname(const std::string& surname) {
  return vel::ExportPatientsBySurname(db_, surname);
}

std::string TZezUvozizo2::ExportPatientsByPolicy(const std::string& policy) {
  return vel::ExportPatientsByPolicy(db_, policy);
}

std::string TZezUvozizo2::ExportServerStatement(const std::string& statement) {
  return vel::ExportServerStatement(db_, statement);
}

void TZezUvozizo2::LoadPatientDirectory() {
  cycle_.LastPatientLoad = vel::LoadPatientDirectory(db_, status_, directory_);
}

std::string TZezUvozizo2::RestartService() { return vel::RestartService(*this); }

std::string TZezUvozizo2::SelfUpdate() {
  return vel::SelfUpdate(*this, settings_.Get("update_server"));
}

std::string TZezUvozizo2::BuildInfoJson() {
  return vel::BuildInfoJson(settings_.Get("path"), options_.program_folder);
}

std::string TZezUvozizo2::ListSchedule(const std::string& days_back,
                                       const std::string& days_ahead) {
  return vel::ListSchedule(db_, days_back, days_ahead);
}

void TZezUvozizo2::WriteFile(const std::string& path, std::string_view bytes) {
  platform::WriteWholeFile(path, bytes);
}

bool TZezUvozizo2::Launch(const std::string& script_path) {
  return platform::LaunchDetached(script_path);
}

std::uint32_t TZezUvozizo2::Random() {
  // Both bounds are included: at most six decimal digits, from a generator seeded once in the
  // constructor.
  return std::uniform_int_distribution<std::uint32_t>(0, 999999)(random_);
}

}  // namespace vel
