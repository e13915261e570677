/*
 * Tests RunService by pairing a blocking, scripted request queue with a handler module that
 * records each handler call and the thread it ran on. The module's timer handler either re-arms
 * the timer or sends the test's final control request into the same queue that RunService is
 * waiting on, and that request ends the run. Each test sets a few module fields before the call,
 * then checks the return code and the recorded event order. The tests expect start and stop to run
 * on one thread that is not the caller's, and the timer to run on the calling thread.
 */
#include "service/service_runner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vel {
namespace {

using namespace std::chrono_literals;

// A blocking queue of control requests; the timer handler or the test body pushes with Send while
// RunService pulls with Wait.
class ScriptedRequests final : public ControlRequests {
 public:
  std::optional<platform::ControlRequest> Wait() override {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; Wait returns only once a request is queued or
    // Close was called.
    changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    // Requests queued before Close are still handed out; nullopt comes only when the queue is both
    // closed and drained.
    if (queue_.empty()) return std::nullopt;
    const auto request = queue_.front();
    queue_.pop_front();
    return request;
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  void Send(platform::ControlRequest request) {
    std::lock_guard lock(mutex_);
    queue_.push_back(request);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::ControlRequest> queue_;
  bool closed_ = false;
};

// Records which handler ran on which thread and in what order.
class RecordingModule final : public ServiceHandlers {
 public:
  explicit RecordingModule(ScriptedRequests& requests) : requests_(requests) {}

  // The sleep comes before Record, so a slow start also delays the "start" entry that the tests
  // check the timer against.
  void ServiceStart() override {
    std::this_thread::sleep_for(start_delay);
    Record("start");
    start_thread = std::this_thread::get_id();
    // The throw comes after recording, so a failed start still leaves "start" in the events.
    if (fail_start) throw std::runtime_error("Failed to set data for 'version'");
  }
  void ServiceStop() override {
    Record("stop");
    stop_thread = std::this_thread::get_id();
  }
  void SystemShutdown() override { Record("shutdown"); }
  // Disabling first keeps the timer from firing again while the handler runs; with
  // runs_before_stop at 3, runs one and two re-arm and run three sends final_request.
  void Timer1Timer() override {
    timer_.SetEnabled(false);
    Record("timer");
    timer_thread = std::this_thread::get_id();
    if (++timer_runs < runs_before_stop) {
      timer_.SetEnabled(true);  // a failed pass re-arms the timer
    } else {
      requests_.Send(final_request);
    }
  }
  Timer& timer1() override { return timer_; }

  // Returns a copy taken under the lock, so callers never see the vector while a handler is
  // appending.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::chrono::milliseconds start_delay{0};
  bool fail_start = false;
  int runs_before_stop = 1;
  int timer_runs = 0;
  platform::ControlRequest final_request = platform::ControlRequest::kStop;
  // Written by handlers without the lock; the tests read them only after RunService has returned.
  std::thread::id start_thread, stop_thread, timer_thread;

 private:
  void Record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  ScriptedRequests& requests_;
  // The 20 ms interval is the unit behind the slow-start test's "ten timer intervals".
  Timer timer_{20ms};
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST(RunService, MainLoopRunsOnTheCallingThreadAfterTheStartOnTheControlThread) {
  ScriptedRequests requests;
  RecordingModule module(requests);
  EXPECT_EQ(RunService(module, requests, "vel_service"), 0);
  EXPECT_EQ(module.events(), (std::vector<std::string>{"start", "timer", "stop"}));
  // The timer handler must run on the calling thread, while start and stop share a different
  // thread.
  EXPECT_EQ(module.timer_thread, std::this_thread::get_id());
  EXPECT_NE(module.start_thread, std::this_thread::get_id());
  EXPECT_EQ(module.stop_thread, module.start_thread);
}

TEST(RunService, TimerWaitsForASlowStart) {
  ScriptedRequests requests;
  RecordingModule module(requests);
  module.start_delay = 200ms;  // ten timer intervals
  // Even with the 200 ms start delay, the timer must fire only after "start" is recorded.
  EXPECT_EQ(RunService(module, requests, "vel_service"), 0);
  EXPECT_EQ(module.events(), (std::vector<std::string>{"start", "timer", "stop"}));
}

TEST(RunService, ReArmedTimerRunsTheHandlerAgain) {
  ScriptedRequests requests;
  RecordingModule module(requests);
  module.runs_before_stop = 3;
  EXPECT_EQ(RunService(module, requests, "vel_service"), 0);
  EXPECT_EQ(module.events(),
            (std::vector<std::string>{"start", "timer", "timer", "timer", "stop"}));
}

TEST(RunService, FailedStartLeavesTheServiceStopped) {
  ScriptedRequests requests;
  RecordingModule module(requests);
  module.fail_start = true;
  // A throwing start gives exit code 1, and no stop handler runs after it.
  EXPECT_EQ(RunService(module, requests, "vel_service"), 1);
  EXPECT_EQ(module.events(), (std::vector<std::string>{"start"}));
}

TEST(RunService, ShutdownRunsNoStopHandler) {
  ScriptedRequests requests;
  RecordingModule module(requests);
  module.final_request = platform::ControlRequest::kShutdown;
  EXPECT_EQ(RunService(module, requests, "vel_service"), 0);
  // A shutdown request runs SystemShutdown in place of ServiceStop.
  EXPECT_EQ(module.events(), (std::vector<std::string>{"start", "timer", "shutdown"}));
}

TEST(RunService, StopWhileIdleEndsAtOnce) {
  ScriptedRequests requests;
  RecordingModule module(requests);
  // The timer is disabled and the stop queued before RunService is called, so no "timer" event is
  // expected.
  module.timer1().SetEnabled(false);  // as after a failed database check
  requests.Send(platform::ControlRequest::kStop);
  EXPECT_EQ(RunService(module, requests, "vel_service"), 0);
  EXPECT_EQ(module.events(), (std::vector<std::string>{"start", "stop"}));
}

}  // namespace
}  // namespace vel
