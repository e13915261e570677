#include "service/service_runner.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/identity.h"
#include "platform/system.h"

namespace vel {

namespace {

// What the control thread tells the main thread.
class MainThreadSignals {
 public:
  void SetStarted() {
    std::lock_guard lock(mutex_);
    started_ = true;
    changed_.notify_all();
  }
  void Quit(int exit_code) {
    std::lock_guard lock(mutex_);
    quit_ = true;
    exit_code_ = exit_code;
    changed_.notify_all();
  }
  // Waits until the timer is due after a completed start; false when told to quit first.
  bool WaitForTimer(Timer& timer) {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (started_ && timer.enabled()) {
        if (Timer::SteadyClock::now() >= timer.due()) return true;
        changed_.wait_until(lock, timer.due());
      } else {
        // Timer1 is switched on only by the main thread itself, so waiting for a signal is
        // enough; the bound is a safety net.
        changed_.wait_for(lock, std::chrono::seconds(1));
      }
    }
    return false;
  }
  int exit_code() {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool quit_ = false;
  int exit_code_ = 0;
};

void ControlThread(ServiceHandlers& module, ControlRequests& requests, MainThreadSignals& signals) {
  try {
    module.ServiceStart();
  } catch (const std::exception& e) {
    platform::ReportErrorEvent(kServiceName, std::string("Service failed on start: ") + e.what());
    signals.Quit(1);
    return;
  }
  platform::ReportServiceState(platform::ServiceState::kRunning);
  signals.SetStarted();
  const auto request = requests.Wait();
  if (!request) return;
  platform::ReportServiceState(platform::ServiceState::kStopping);
  if (*request == platform::ControlRequest::kShutdown) {
    module.SystemShutdown();
  } else {
    try {
      module.ServiceStop();
    } catch (const std::exception& e) {
      platform::ReportErrorEvent(kServiceName, std::string("Service failed on stop: ") + e.what());
    }
  }
  signals.Quit(0);
}

}  // namespace

int RunService(ServiceHandlers& module, ControlRequests& requests,
               const std::string& program_name) {
  MainThreadSignals signals;
  std::thread control([&] { ControlThread(module, requests, signals); });
  while (signals.WaitForTimer(module.timer1())) {
    try {
      module.Timer1Timer();
    } catch (const std::exception& e) {
      platform::ReportErrorEvent(program_name, e.what());
    }
  }
  requests.Close();
  control.join();
  return signals.exit_code();
}

}  // namespace vel
