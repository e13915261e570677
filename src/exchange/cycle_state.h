// CycleState: what one exchange cycle leaves for the next.
//
// Owned by the service module and touched only by the main loop's thread: the answer and the
// session token to send next, the file ages of what was last sent, whether the busy list is
// due, and when the patient directory was last loaded.
#pragma once

#include <cstdint>
#include <string>

#include "core/datetime.h"

namespace vel {

// The answer that means "nothing to send".
inline constexpr const char* kPong = "pong";

struct CycleState {
  std::string ReplyData = kPong;  // sent as "data" by the next cycle (unless "pong")
  std::string SessionValue;       // sent as "sess" by the next cycle
  std::int32_t SpecAge = 0;       // newest age of the reference tables last sent
  std::int32_t RaspAge = 0;       // age of the schedule table last sent
  std::int32_t BusyPending = 1;   // > 0: the next cycle sends the occupied slots
  DateTime LastPatientLoad = DateTime::Zero();

  // What the main loop sets before its first cycle.
  void ResetForMainLoop() {
    LastPatientLoad = DateTime::Zero();
    SpecAge = 0;
    RaspAge = 0;
    BusyPending = 1;
  }
  // What every booking and cancellation does: the next cycle sends fresh free and busy lists.
  void ScheduleChanged() {
    RaspAge = 0;
    BusyPending = 1;
  }
};

}  // namespace vel
