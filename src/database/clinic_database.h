// ClinicDatabase: what an operation on the clinic tables works with.
//
// The service's one connection (`ADO`), its one query object (`SQL`), where RunSql and the
// operations write their log lines, and the clock they read the time from. Owned by the
// service module; operations borrow it.
#pragma once

#include "core/clock.h"
#include "core/log_writer.h"
#include "database/connection.h"
#include "database/query.h"

namespace vel {

struct ClinicDatabase {
  db::Connection& ado;
  db::Query& sql;
  LogWriter& log;
  Clock& clock;
};

// Closes the connection when it goes out of scope, so that an operation leaves the database
// closed on every path, early answers and failures included.
class ConnectionCloser {
 public:
  explicit ConnectionCloser(db::Connection& ado) : ado_(ado) {}
  ~ConnectionCloser() {
    try {
      ado_.Close();
    } catch (...) {  // a destructor must not throw; closing twice is harmless
    }
  }
  ConnectionCloser(const ConnectionCloser&) = delete;
  ConnectionCloser& operator=(const ConnectionCloser&) = delete;

 private:
  db::Connection& ado_;
};

}  // namespace vel
