// The seven reference tables the booking server builds its site on, in one text.
#pragma once

#include <string>

#include "database/clinic_database.h"

namespace vel {

// The table files watched for changes, in the order their ages are taken.
inline constexpr const char* kReferenceTableFiles[] = {
    "ci003.dbf", "c2402.dbf", "c2403.dbf", "c2404.dbf", "c2406.dbf", "c2409.dbf", "ci007.dbf"};

// The exports of ci003, c2402, c2404, c2403, c2406 (the 30 days from today), c2409 and
// ci007, one after the other. A table whose statement fails carries its error element and
// the others follow; a connection that cannot be opened fails the whole text.
std::string PublishReferenceTables(ClinicDatabase& db);

// The export of the group table ci004, as the booking server asks for it on its own.
std::string ExportGroups(ClinicDatabase& db);

}  // namespace vel
