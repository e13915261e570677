// SlotRequest and ScheduleOutcome: what a booking or a cancellation is asked, and what it
// leaves behind.
//
// The request holds the server's texts as they arrived, each under its own name; the operation
// checks them (a code that is no whole number fails the statement, as it always has). The
// outcome is the answer for the booking server and whether the schedule may have changed, in
// which case the next exchange cycle sends fresh free and busy lists.
#pragma once

#include <string>

namespace vel {

struct SlotRequest {
  std::string surname = {};  // bookings and cancellations by policy
  std::string policy = {};   // likewise
  std::string code = {};     // the slot's schedule code (`kw`)
  std::string day = {};      // the slot's day, yyyymmdd
  std::string time = {};     // the slot's time exactly as stored in `tim`
  std::string tel = {};      // the value for `tel` (a booking by patient id)
  std::string patient = {};  // the patient id (`kl`)
};

struct ScheduleOutcome {
  std::string answer = {};
  bool schedule_changed = false;
};

}  // namespace vel
