// Answering a patient's login from the patient directory.
#pragma once

#include <string>
#include <string_view>

#include "publish/patient_directory.h"
#include "status/status_log.h"

namespace vel {

// The entries whose surname and policy equal the arguments exactly, in the table export
// layout (without the ";" after the last column name and the TAB after the last value);
// "error user" when anything fails.
std::string LoginPatient(const PatientDirectory& directory, StatusLog& status,
                         std::string_view surname, std::string_view policy);

}  // namespace vel
