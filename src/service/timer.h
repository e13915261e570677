// Timer1 of the service module: a main-thread timer that only delays the main loop.
//
// It fires on the main thread once its interval has passed since it was last switched on;
// the main loop switches it off on entry and on again only after a failed pass.
#pragma once

#include <atomic>
#include <chrono>

namespace vel {

class Timer {
 public:
  using SteadyClock = std::chrono::steady_clock;

  // Enabled from creation, like the component it stands for.
  explicit Timer(std::chrono::milliseconds interval)
      : interval_(interval), due_(SteadyClock::now() + interval) {}

  // Switching it on starts a new interval.
  void SetEnabled(bool enabled) {
    if (enabled) due_ = SteadyClock::now() + interval_;
    enabled_ = enabled;
  }
  bool enabled() const { return enabled_; }
  SteadyClock::time_point due() const { return due_; }
  std::chrono::milliseconds interval() const { return interval_; }

 private:
  std::chrono::milliseconds interval_;
  SteadyClock::time_point due_;
  std::atomic<bool> enabled_{true};
};

}  // namespace vel
