// The patient records of m1005 that an administrator at the booking server looks up, exported
// whole.
#pragma once

#include <string>
#include <string_view>

#include "database/clinic_database.h"

namespace vel {

// Every record of m1005 whose `fiol` equals `surname`, under the name "useradm".
std::string ExportPatientsBySurname(ClinicDatabase& db, std::string_view surname);

// Every record of m1005 whose `npol` equals `policy`, under the name "polisadm".
std::string ExportPatientsByPolicy(ClinicDatabase& db, std::string_view policy);

}  // namespace vel
