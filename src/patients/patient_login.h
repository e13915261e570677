// Answering a patient's login from the patient directory.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/log_writer.h"
#include "patients/patient_directory.h"

namespace vel {

// The entries whose surname and policy equal the arguments exactly, in the table export
// layout (without the ";" after the last column name and the TAB after the last value);
// "error user" when anything fails. Logs the outcome under "login"; the line of a single match
// carries the milliseconds the look-up took by `clock`.
std::string LoginPatient(const PatientDirectory& directory, LogWriter& log, Clock& clock,
                         std::string_view surname, std::string_view policy);

}  // namespace vel
