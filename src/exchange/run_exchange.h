// RunExchange: one exchange cycle with the booking server.
//
// The cycle gathers what changed at the clinic (reference tables, free slots, occupied
// slots), adds the answer to the server's previous command, posts it all as one form, and
// hands the server's reply to the dispatcher. What it sends is decided by the cycle state.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/clock.h"
#include "exchange/cycle_state.h"
#include "exchange/dispatcher.h"
#include "exchange/http_client.h"
#include "patients/patient_directory.h"
#include "status/settings_list.h"
#include "status/status_log.h"

namespace vel {

// What one cycle works with; the service module owns all of it.
struct ExchangeContext {
  Clock& clock;
  StatusLog& status;
  const SettingsList& settings;
  CycleState& cycle;
  const PatientDirectory& directory;
  exchange::HttpClient& client;
  const std::atomic<std::int32_t>& stop_requested;
  CommandOperations& operations;
};

// The booking server's script for the settings' server address, id and password; the two
// values go in as they are.
std::string BookingServerUrl(const SettingsList& settings);

// Minutes after which the patient directory is loaded again: one per thousand patients, at
// least 30.
std::int64_t PatientReloadMinutes(std::int32_t patient_count);

// Runs one cycle. Failures of the gathering steps and of the request are handled here; a
// failure elsewhere (the status key refusing a write, say) leaves as an exception.
void RunExchange(ExchangeContext& context);

}  // namespace vel
