// The injected destination of log lines.
//
// Units below the status key (the database engine, the operations on the clinic tables) write
// their log lines through a LogWriter, so that they need not know where the lines are kept;
// the service hands them its status log, tests hand them whatever they inspect.
#pragma once

#include <string_view>

namespace vel {

class LogWriter {
 public:
  virtual ~LogWriter() = default;
  // Appends `message` to the log of `category` ("system", "sql", "zapis", ...).
  virtual void WriteLog(std::string_view category, std::string_view message) = 0;
};

}  // namespace vel
