#include "status/status_log.h"

#include <chrono>

#include "core/regional.h"
#include "core/text.h"

namespace vel {

std::string_view RollingCut(std::string_view old_text) {
  if (old_text.size() > kLogLimit) return old_text.substr(old_text.size() - kLogKept);
  return old_text;
}

StatusLog::StatusLog(platform::StatusKey& key, Clock& clock)
    : key_(key), clock_(clock), exchange_mark_(clock.Now()) {}

std::string StatusLog::Read(std::string_view name) { return key_.ReadString(name); }

void StatusLog::Write(std::string_view name, std::string_view text) {
  key_.WriteString(name, text);
}

void StatusLog::AppendLine(std::string_view name, std::string_view line_text) {
  const std::string old_text = key_.ReadString(name);
  const std::string_view kept = RollingCut(old_text);
  std::string text;
  text.reserve(kept.size() + line_text.size() + 2);
  text.append(kept).append(line_text).append("\r\n");
  key_.WriteString(name, text);
}

void StatusLog::WriteLog(std::string_view category, std::string_view message) {
  const DateTime now = clock_.Now();
  const std::string time_text = LongTimeText(now);
  if (category != "global") {
    std::string name = "log_";
    name.append(category);
    std::string line = time_text;
    line.append(" ").append(message);
    AppendLine(name, line);
  }
  std::string line = time_text;
  line.append(" [")
      .append(ToDecimal(AbsMillisecondsBetween(now, exchange_mark_)))
      .append("] ")
      .append(message);
  AppendLine("log_global", line);
}

void StatusLog::SetErrorStatus(std::int32_t code, std::string_view message) {
  if (message.empty()) return;
  Write("error", ToDecimal(code));
  Write("error_msg", message);
  Write("error_time", TimestampText(clock_.Now()));
  if (code > 0) clock_.Sleep(std::chrono::milliseconds(1000));
}

}  // namespace vel
