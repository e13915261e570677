// Status values and rolling logs in the status key.
//
// Every other part reports through this unit: single values ("error", "query_in", ...), the
// logs "log_<category>" with their global companion "log_global", and the error status. Each
// log keeps roughly its last 100000 characters. Nothing is cached here: every call reads the
// values and hands the new text to the status key at once (whose store may gather writes for
// about a second before other processes see them; see platform::StatusStore).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/log_writer.h"
#include "platform/status_key.h"

namespace vel {

// The three codes the service reports.
inline constexpr std::int32_t kErrorMainLoop = 4;
inline constexpr std::int32_t kErrorRequest = 10;
inline constexpr std::int32_t kErrorCommand = 11;

// The rolling window of the logs belongs to the status key.
using platform::kLogKept;
using platform::kLogLimit;
using platform::RollingCut;

class StatusLog final : public LogWriter {
 public:
  // `clock` stamps the log lines and the error time, and makes the pause after an error.
  StatusLog(platform::StatusKey& key, Clock& clock);

  // A missing value reads as the empty text (see platform::StatusKey for the failures).
  std::string Read(std::string_view name);
  void Write(std::string_view name, std::string_view text);

  // Appends "time message" CR LF to "log_<category>" (unless the category is exactly
  // "global") and then "time [ms] message" CR LF to "log_global", where ms is the distance
  // to the exchange mark. The category line goes first: if it fails, no global line is
  // written.
  void WriteLog(std::string_view category, std::string_view message) override;

  // Records the last error ("error", "error_msg", "error_time"); an empty message records
  // nothing. A code above 0 then pauses one second on the calling thread, which spaces out
  // the main loop's retries.
  void SetErrorStatus(std::int32_t code, std::string_view message);

  // Reference point of the millisecond figure in global log lines: the service start, then
  // the moments around each request to the booking server.
  void SetExchangeMark(DateTime mark) { exchange_mark_ = mark; }
  DateTime exchange_mark() const { return exchange_mark_; }

  platform::StatusKey& key() { return key_; }

 private:
  platform::StatusKey& key_;
  Clock& clock_;
  DateTime exchange_mark_;
};

}  // namespace vel
