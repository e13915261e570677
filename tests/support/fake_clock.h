// A clock that tests set by hand; Sleep moves it forward instead of waiting and is recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/clock.h"

namespace vel::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(DateTime start = DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42}))
      : now_ms_(start.ms) {}

  DateTime Now() override { return DateTime{now_ms_.load()}; }
  void Sleep(std::chrono::milliseconds duration) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
    }
    now_ms_ += duration.count();
  }

  void Set(DateTime moment) { now_ms_ = moment.ms; }
  void Advance(std::chrono::milliseconds duration) { now_ms_ += duration.count(); }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<std::int64_t> now_ms_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace vel::testing
