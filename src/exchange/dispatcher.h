// The dispatcher: the last step of every exchange cycle.
//
// It splits the booking server's reply, keeps field 1 as the session token for the next
// request, runs the command named by field 2 (exact, case-sensitive match against nineteen
// names) and leaves its answer in ReplyData, which the next cycle sends as "data". The fields a
// command reads are decoded here, and only here, into the operation's own arguments; an
// operation that may change the schedule says so in its outcome, and the cycle state is
// updated from it.
#pragma once

#include <string>

#include "booking/slot_request.h"
#include "exchange/cycle_state.h"
#include "status/status_log.h"

namespace vel {

// The operations the commands and the exchange cycle run; the service module provides them.
class CommandOperations {
 public:
  virtual ~CommandOperations() = default;
  virtual std::string ListFreeSlots() = 0;
  virtual std::string ListBusySlots() = 0;
  virtual std::string LoginPatient(const std::string& surname, const std::string& policy) = 0;
  virtual ScheduleOutcome BookSlot(const SlotRequest& request) = 0;
  virtual ScheduleOutcome BookSlotByPolicy(const SlotRequest& request) = 0;
  virtual ScheduleOutcome CancelBooking(const SlotRequest& request) = 0;
  virtual ScheduleOutcome CancelBookingByPolicy(const SlotRequest& request) = 0;
  virtual std::string PublishReferenceTables() = 0;
  virtual std::string ExportGroups() = 0;
  virtual std::string ExportPatientsBySurname(const std::string& surname) = 0;
  virtual std::string ExportPatientsByPolicy(const std::string& policy) = 0;
  virtual std::string ExportServerStatement(const std::string& statement) = 0;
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
