/*
 * Runs one exchange cycle: builds a form with the service version and program file age, adds
 * reference tables, free slots and busy slots when they changed, plus any session and reply data,
 * posts it, then logs and dispatches the reply. Ages and the busy flag gathered along the way sit
 * in Pending and reach CycleState only after the post returns, so a failed post makes the next
 * cycle send them again. Session and reply data are cleared before the post whatever its outcome,
 * and Dispatch runs even after a failure.
 */
#include "exchange/run_exchange.h"

#include <algorithm>
#include <optional>

#include "core/cp1251_literal.h"
#include "core/identity.h"
#include "core/regional.h"
#include "core/text.h"
#include "exchange/compress_text.h"
#include "exchange/multipart_form.h"
#include "exchange/transport_error.h"
#include "platform/files.h"
#include "publish/reference_tables.h"

namespace vel {

namespace {

// The age of a file in the directory named by the "path" setting.
std::int32_t AgeOf(const SettingsList& settings, std::string_view name) {
  return platform::FileAge(settings.Get("path") + platform::kPathSeparator + std::string(name));
}

// What a cycle gathered, remembered only once the request that carried it has succeeded:
// a failed request leaves the state as it was, so the next cycle sends the snapshot again.
struct Pending {
  std::optional<std::int32_t> spec_age;
  std::optional<std::int32_t> rasp_age;
  std::optional<std::int32_t> busy_pending;

  void CommitTo(CycleState& cycle) const {
    if (spec_age) cycle.SpecAge = *spec_age;
    if (rasp_age) cycle.RaspAge = *rasp_age;
    if (busy_pending) cycle.BusyPending = *busy_pending;
  }
};

const std::string_view kReadError = "Ошибка чтения таблиц"_cp1251;

void AddReferenceTables(ExchangeContext& c, exchange::MultipartForm& form, Pending& pending) {
  try {
    std::int32_t newest = -1;
    for (const char* file : kReferenceTableFiles)
      newest = std::max(newest, AgeOf(c.settings, file));
    // Tables are sent only when the newest of their files is newer than the age last committed; a
    // thrown error leaves pending untouched, so the comparison repeats next cycle.
    if (newest > c.cycle.SpecAge) {
      form.AddField("spec", exchange::CompressText(c.operations.PublishReferenceTables()));
      pending.spec_age = newest;
      c.status.Write("reload_spec", TimestampText(c.clock.Now()));
      c.status.WriteLog("system", "OK: Spec reload");
    }
  } catch (const std::exception&) {
    c.status.Write("reload_spec", kReadError);
    c.status.WriteLog("system", "Error: spec reload");
  }
}

void ReloadDirectoryWhenDue(ExchangeContext& c) {
  // Whole minutes since the last patient load: 125000 ms gives 2.
  const std::int64_t elapsed =
      AbsMillisecondsBetween(c.clock.Now(), c.cycle.LastPatientLoad) / 60000;
  if (elapsed > PatientReloadMinutes(c.directory.PatientCount())) {
    c.operations.LoadPatientDirectory();
  }
}

void AddFreeSlots(ExchangeContext& c, exchange::MultipartForm& form, Pending& pending) {
  try {
    const std::int32_t age = AgeOf(c.settings, "m2401.dbf");
    if (age > c.cycle.RaspAge) {
      form.AddField("nomer", exchange::CompressText(c.operations.ListFreeSlots()));
      pending.rasp_age = age;
      c.status.Write("reload_rasp", TimestampText(c.clock.Now()));
      c.status.WriteLog("system", "OK: Rasp reload");
    }
  } catch (const std::exception&) {
    c.status.Write("reload_rasp", kReadError);
    c.status.WriteLog("system", "Error: rasp reload");
  }
}

void AddBusySlots(ExchangeContext& c, exchange::MultipartForm& form, Pending& pending) {
  try {
    if (c.cycle.BusyPending > 0) {
      form.AddField("busynom", exchange::CompressText(c.operations.ListBusySlots()));
      c.status.WriteLog("system", "Busy reload");
    }
    // Cleared even when nothing was sent, but only if listing did not throw, so a failure keeps
    // BusyPending set for the next cycle.
    pending.busy_pending = 0;
  } catch (const std::exception&) {
    c.status.WriteLog("system", "Error: send user nomer");
  }
}

}  // namespace

std::string BookingServerUrl(const SettingsList& settings) {
  std::string server = settings.Get("server");
  if (server.empty()) server = kDefaultServer;
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Trailing slashes are dropped so "host/" still yields a single slash before "medic"; id and
  // pass are appended as stored.
  return server + "/medic/server.php?id=" + settings.Get("id") + "&pass=" + settings.Get("pass");
}

std::int64_t PatientReloadMinutes(std::int32_t patient_count) {
  // One minute per thousand patients, never under 30: 45000 patients give 45, 12000 give 30.
  return std::max<std::int64_t>(patient_count / 1000, 30);
}

void RunExchange(ExchangeContext& c) {
  exchange::MultipartForm form(c.clock.Now());
  form.AddField("version", kServiceVersionText);
  form.AddField("soft", ToDecimal(AgeOf(c.settings, "zavodev.exe")));
  Pending pending;
  AddReferenceTables(c, form, pending);
  ReloadDirectoryWhenDue(c);
  AddFreeSlots(c, form, pending);
  AddBusySlots(c, form, pending);

  if (!c.cycle.SessionValue.empty()) form.AddField("sess", c.cycle.SessionValue);
  // Session and reply data are cleared before the post, so each value is offered to the server in
  // one request only.
  c.cycle.SessionValue.clear();
  // The pong marker set after a reply of "1" is dropped here instead of being sent back as data.
  if (c.cycle.ReplyData == kPong) c.cycle.ReplyData.clear();
  if (!c.cycle.ReplyData.empty()) form.AddField("data", c.cycle.ReplyData);
  c.cycle.ReplyData.clear();

  std::string reply;
  try {
    c.status.WriteLog("global", "GET");
    c.status.SetExchangeMark(c.clock.Now());
    try {
      reply = c.client.PostForm(BookingServerUrl(c.settings), form);
    } catch (const exchange::TransportError& e) {
      // A stop cuts the request short on purpose: what had arrived of the reply is dropped
      // rather than worked on, so the stop is not held up by it (it may be very large) and no
      // command runs from half a reply.
      if (c.stop_requested.load() == 0) reply = e.received();
      throw;
    }
    // Reached only when PostForm returned, so the gathered ages are committed only after a
    // completed exchange.
    pending.CommitTo(c.cycle);
    if (reply.empty()) c.cycle.ReplyData = std::string("KVS ver.") + kServiceVersionText;
    if (reply == "1") c.cycle.ReplyData = kPong;
    c.status.WriteLog("system", "GET: " + reply);
    c.status.SetExchangeMark(c.clock.Now());
    c.status.Write("query_in", reply);
  } catch (const std::exception&) {
    // A requested stop leaves the error status unchanged.
    if (c.stop_requested.load() == 0) {
      c.status.SetErrorStatus(kErrorRequest, "Ошибка отправки / получения данных"_cp1251);
    }
    c.status.WriteLog("system", "GET ERROR");
  }
  // After a failure, reply holds whatever part of the body was kept, or is empty.
  Dispatch(reply, c.cycle, c.status, c.operations);
}

}  // namespace vel
