// The dispatcher: the last step of every exchange cycle.
//
// It splits the booking server's reply, keeps field 1 as the session token for the next
// request, runs the command named by field 2 (exact, case-sensitive match against nineteen
// names) and leaves its answer in ReplyData, which the next cycle sends as "data".
#pragma once

#include <string>
#include <string_view>

#include "exchange/cycle_state.h"
#include "exchange/reply_fields.h"
#include "status/status_log.h"

namespace vel {

// The operations the commands run; the service module provides them.
class CommandOperations {
 public:
  virtual ~CommandOperations() = default;
  virtual std::string ListFreeSlots() = 0;
  virtual std::string LoginPatient(const std::string& surname, const std::string& policy) = 0;
  virtual std::string BookSlot(ReplyFields& fields) = 0;
  virtual std::string BookSlotByPolicy(ReplyFields& fields) = 0;
  virtual std::string CancelBooking(ReplyFields& fields) = 0;
  virtual std::string CancelBookingByPolicy(ReplyFields& fields) = 0;
  virtual std::string PublishReferenceTables() = 0;
  virtual std::string ExportTable(std::string_view name, std::string_view sql_text) = 0;
  virtual void LoadPatientDirectory() = 0;
  virtual std::string RestartService() = 0;
  virtual std::string SelfUpdate() = 0;
  virtual std::string BuildInfoJson() = 0;
  virtual std::string ListSchedule(const std::string& days_back, const std::string& days_ahead) = 0;
};

// Handles one reply (possibly empty). A command whose operation fails records error 11 with
// the command's name, answers "Error" and logs "EXEPTION".
void Dispatch(const std::string& reply, CycleState& cycle, StatusLog& status,
              CommandOperations& operations);

}  // namespace vel
