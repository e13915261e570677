// The injected source of time.
//
// Everything that reads the time of day or waits (timestamps, the database's DATE(), the
// exchange mark, the directory refresh, the one-second pause after an error) goes through a
// Clock, so tests set the time instead of waiting for it.
#pragma once

#include <chrono>

#include "core/datetime.h"

namespace vel {

class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time, millisecond precision.
  virtual DateTime Now() = 0;
  // Blocks the calling thread (a test clock just moves its time forward).
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace vel
