/*
 * Implements StatusLog over a platform::StatusKey. Reads and writes pass straight through, log
 * lines get a time stamp from the clock, and the error status goes out as one write of three
 * values. The exchange mark starts at the clock's time at construction, so the millisecond figure
 * in global lines counts from then until SetExchangeMark moves it.
 */
#include "status/status_log.h"

#include <chrono>

#include "core/regional.h"
#include "core/text.h"

namespace vel {

StatusLog::StatusLog(platform::StatusKey& key, Clock& clock)
    : key_(key), clock_(clock), exchange_mark_(clock.Now()) {}

std::string StatusLog::Read(std::string_view name) { return key_.ReadString(name); }

void StatusLog::Write(std::string_view name, std::string_view text) {
  key_.WriteString(name, text);
}

void StatusLog::WriteLog(std::string_view category, std::string_view message) {
  const DateTime now = clock_.Now();
  const std::string time_text = LongTimeText(now);
  // Only the exact category "global" skips the category line, so a global message appears once, in
  // log_global alone.
  if (category != "global") {
    std::string name = "log_";
    name.append(category);
    std::string line = time_text;
    line.append(" ").append(message);
    key_.AppendToLog(name, line);
  }
  std::string line = time_text;
  // Example: a mark 1500 ms before now gives "<time> [1500] message". The absolute value keeps the
  // figure positive if the mark lies after now.
  line.append(" [")
      .append(ToDecimal(AbsMillisecondsBetween(now, exchange_mark_)))
      .append("] ")
      .append(message);
  key_.AppendToLog("log_global", line);
}

void StatusLog::SetErrorStatus(std::int32_t code, std::string_view message) {
  if (message.empty()) return;
  // All three or none: a half-written error status would describe no error at all.
  const std::string code_text = ToDecimal(code);
  const std::string time_text = TimestampText(clock_.Now());
  key_.WriteStrings({{"error", code_text}, {"error_msg", message}, {"error_time", time_text}});
  // The pause comes after the values are written. Codes of 0 or below record the error without
  // pausing.
  if (code > 0) clock_.Sleep(std::chrono::milliseconds(1000));
}

}  // namespace vel
