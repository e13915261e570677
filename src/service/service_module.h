// TZezUvozizo2: the service module, the composition root of the running service.
//
// It owns the components (the database connection `ADO`, the query object `SQL`, the HTTP
// client `Client`, the timer `Timer1`), the settings, the cycle state and the patient
// directory, wires the server's commands to the operations, and runs the three handlers:
// ServiceStart and ServiceStop on the control thread, Timer1Timer (the main loop) on the main
// thread. Only StopRequested and the status key's single values are shared between the two.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "admin/remote_admin.h"
#include "core/clock.h"
#include "database/clinic_database.h"
#include "exchange/cycle_state.h"
#include "exchange/dispatcher.h"
#include "exchange/http_client.h"
#include "patients/patient_directory.h"
#include "platform/status_key.h"
#include "service/service_runner.h"
#include "service/timer.h"
#include "status/settings_list.h"
#include "status/status_log.h"

namespace vel {

struct ModuleOptions {
  Clock* clock = nullptr;
  // Opens the status key's store at start; a failure is not reported there (the first write
  // fails).
  std::function<std::unique_ptr<platform::StatusStore>()> open_status_key;
  std::string program_folder;  // with its trailing separator
  std::chrono::milliseconds timer_interval{3000};
  exchange::ReplyTimeouts timeouts{};
};

class TZezUvozizo2 final : public ServiceHandlers, private CommandOperations, private AdminSystem {
 public:
  explicit TZezUvozizo2(ModuleOptions options);

  // Control thread.
  void ServiceStart() override;
  void ServiceStop() override;
  // The system is going down: the main loop ends, but no orderly stop is recorded.
  void SystemShutdown() override;
  // Main thread: the main loop.
  void Timer1Timer() override;
  Timer& timer1() override { return Timer1; }

  // The main loop's preparation: the cycle state reset, the proxy applied, the database
  // proved to open. False (with "critical_error" written and StopRequested set) when the
  // database cannot be opened.
  bool PrepareMainLoop();
  // One pass of the main loop: "Go.", the cycle, "End." and the query values around it. A
  // failure leaves as an exception (the main loop records it as error 4).
  void RunPass();
  // One exchange cycle (the main loop runs them back to back).
  void RunExchange();
  // Hands a reply to the dispatcher, as the end of a cycle does.
  void Dispatch(const std::string& reply);

  // For tests and tools.
  StatusLog& status() { return status_; }
  CycleState& cycle() { return cycle_; }
  PatientDirectory& directory() { return directory_; }
  const SettingsList& settings() const { return settings_; }
  exchange::HttpClient& client() { return Client; }
  db::Connection& connection() { return ADO; }
  std::int32_t stop_requested() const { return StopRequested.load(); }

 private:
  void ApplyProxySettings();
  bool DatabaseOpens();

  // CommandOperations
  std::string ListFreeSlots() override;
  std::string ListBusySlots() override;
  std::string LoginPatient(const std::string& surname, const std::string& policy) override;
  ScheduleOutcome BookSlot(const SlotRequest& request) override;
  ScheduleOutcome BookSlotByPolicy(const SlotRequest& request) override;
  ScheduleOutcome CancelBooking(const SlotRequest& request) override;
  ScheduleOutcome CancelBookingByPolicy(const SlotRequest& request) override;
  std::string PublishReferenceTables() override;
  std::string ExportGroups() override;
  std::string ExportPatientsBySurname(const std::string& surname) override;
  std::string ExportPatientsByPolicy(const std::string& policy) override;
  std::string ExportServerStatement(const std::string& statement) override;
  void LoadPatientDirectory() override;
  std::string RestartService() override;
  std::string SelfUpdate() override;
  std::string BuildInfoJson() override;
  std::string ListSchedule(const std::string& days_back, const std::string& days_ahead) override;

  // AdminSystem
  std::string ProgramFolder() override { return options_.program_folder; }
  std::string Download(const std::string& url) override { return Client.DownloadFile(url); }
  void WriteFile(const std::string& path, std::string_view bytes) override;
  bool Launch(const std::string& script_path) override;
  std::uint32_t Random() override;

  ModuleOptions options_;
  Clock& clock_;
  // Unavailable until the start handler opens the store, then that store for the life of the
  // process.
  platform::StatusKey status_key_;
  StatusLog status_;
  SettingsList settings_;
  db::Connection ADO;
  db::Query SQL;
  exchange::HttpClient Client;
  Timer Timer1;
  CycleState cycle_;
  PatientDirectory directory_;
  ClinicDatabase db_;
  std::atomic<std::int32_t> StopRequested{0};
  std::mt19937 random_;
};

}  // namespace vel
