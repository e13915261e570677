/*
 * Exports three views of the schedule table under the table name "nomer" through ExportTable; only
 * ListSchedule puts request values into its statement.
 */
#include "booking/slot_exports.h"

#include <optional>

#include "core/text.h"
#include "publish/export_table.h"

namespace vel {

namespace {

constexpr const char* kFreeSlotSelect =
    "select dat,tim,kw FROM m2401 where trim(tim)<>'' and (dat>=DATE()) and (dat<=DATE()+15) "
    "and (kl<1) and (allt(fiol)='') and (ist_zap like '%2%')";

// A slot booked by policy keeps kl 0, so a non-blank polis also counts as held.
constexpr const char* kBusySlotSelect =
    "select dat,tim,kw,kl,polis FROM m2401 where (trim(tim)<>'') and (dat>=DATE()) and "
    "(dat<=DATE()+15) and ((kl>0) or (trim(polis)<>'')) ORDER by kw,dat,tim";

}  // namespace

std::string ListFreeSlots(ClinicDatabase& db) { return ExportTable(db, "nomer", kFreeSlotSelect); }

std::string ListBusySlots(ClinicDatabase& db) { return ExportTable(db, "nomer", kBusySlotSelect); }

std::string ListSchedule(ClinicDatabase& db, std::string_view days_back,
                         std::string_view days_ahead) {
  const auto days = [](std::string_view text) -> std::optional<std::int32_t> {
    return text.empty() ? std::optional<std::int32_t>(0) : ParseInt32(text);
  };
  const auto back = days(days_back);
  const auto ahead = days(days_ahead);
  if (!back || !ahead) {
    // Names the first text that failed: days_back when it failed, otherwise days_ahead; "x" gives
    // "Invalid number of days 'x'".
    const std::string_view bad = back ? days_ahead : days_back;
    return RefusedExport(
        "nomer", "Invalid number of days '" + std::string(bad) + "': a whole number is expected");
  }
  // The numbers are rewritten by ToDecimal, so only their decimal text reaches the statement.
  const std::string statement =
      "select kw,dat,tim,kl,filtr,phone,ist_zap,fiol,fam_reg,dt_zap,data_naz,polis FROM m2401 "
      "where (dat>=DATE()-" +
      ToDecimal(*back) + ") and (dat<=DATE()+" + ToDecimal(*ahead) + ") ORDER by kw,dat,tim";
  return ExportTable(db, "nomer", statement);
}

}  // namespace vel
