// A clinic folder in a temporary directory, with everything an operation on its tables
// needs: a set clock, an in-memory status key, the connection and the query object.
#pragma once

#include <string>

#include "database/clinic_database.h"
#include "database/connection.h"
#include "database/query.h"
#include "status/status_log.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"
#include "support/temp_dir.h"

namespace vel::testing {

struct ClinicFixture {
  ClinicFixture() { ado.SetConnectionString(db::ClinicConnectionString(dir.str())); }

  // Today by the fixture's clock, and a day counted from it.
  Date Today() { return clock.Now().DatePart(); }
  Date Day(int offset) { return Date{Today().days + offset}; }

  TempDir dir;
  FakeClock clock{DateTime::FromParts({2026, 12, 8}, {10, 30, 0, 0})};
  MemoryStatusKey key;
  StatusLog status{key, clock};
  db::Connection ado{clock};
  db::Query sql{ado};
  ClinicDatabase db{ado, sql, status, clock};
};

}  // namespace vel::testing
