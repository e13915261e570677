// The clinic database connection (`ADO` of the service module).
//
// The connection string names the provider and the folder of the table files; opening checks
// both. Every database operation opens the connection at its start and closes it at its end.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace vel::db {

// The connection string of the clinic's table folder, as the service and the command line
// open it: "Provider=VFPOLEDB;Data Source=<folder>;Mode=ReadWrite;Password=\"\";Collating
// Sequence=RUSSIAN". The folder goes in as it is.
std::string ClinicConnectionString(std::string_view folder);

class Connection {
 public:
  explicit Connection(Clock& clock);

  // "Provider=VFPOLEDB;Data Source=<folder>;Mode=ReadWrite;Password=\"\";Collating
  // Sequence=RUSSIAN". Setting it closes an open connection.
  void SetConnectionString(std::string text);
  const std::string& connection_string() const { return connection_string_; }

  // Fails with a clear message when the provider is not VFPOLEDB or the folder named by
  // Data Source does not exist. Opening an open connection does nothing.
  void Open();
  void Close();
  bool connected() const { return connected_; }
  // The folder of the table files (valid while connected).
  const std::string& folder() const { return folder_; }

  // DATE() and DATETIME() of the statements.
  Clock& clock() { return clock_; }

  // Test seam: called with the statement text just before a statement touches the tables,
  // so that a test can play the desk program writing at that moment.
  using BeforeStatement = std::function<void(std::string_view statement)>;
  void SetBeforeStatement(BeforeStatement hook) { before_statement_ = std::move(hook); }
  void NotifyBeforeStatement(std::string_view statement) const {
    if (before_statement_) before_statement_(statement);
  }

 private:
  Clock& clock_;
  std::string connection_string_;
  std::string folder_;
  bool connected_ = false;
  BeforeStatement before_statement_;
};

}  // namespace vel::db
