// The service module in-process, on a sample clinic, talking to a stand-in booking server, with
// a set clock and an in-memory status key: for tests of the exchange cycle and the main loop.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/status_key.h"
#include "service/service_module.h"
#include "standin/booking_standin.h"
#include "support/clinic_tables.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"
#include "support/temp_dir.h"

namespace vel::testing {

struct ServiceFixture {
  explicit ServiceFixture(std::size_t patients = 50, std::size_t slots = 8000) {
    std::filesystem::create_directories(clinic);
    std::filesystem::create_directories(program);
    CreateSampleClinic(clinic.string(), clock.Now().DatePart(), patients, slots);
    WriteFileBytes(clinic / "zavodev.exe", "MZ desk program");
    key.WriteString("path", clinic.string());
    key.WriteString("id", "1001");
    key.WriteString("pass", "secret");
    key.WriteString("server", server.Url());
    ModuleOptions options;
    options.clock = &clock;
    options.open_status_key = [this] {
      return std::make_unique<ForwardingStatusStore>(key.store());
    };
    options.program_folder = program.string() + "/";
    options.timer_interval = std::chrono::milliseconds(20);
    options.timeouts.read = std::chrono::milliseconds(3000);
    options.timeouts.error_body = std::chrono::milliseconds(500);
    module = std::make_unique<TZezUvozizo2>(std::move(options));
  }

  // ServiceStart and the main loop's preparation, as the first timer run does them.
  void Start() {
    module->ServiceStart();
    prepared = module->PrepareMainLoop();
  }
  // One exchange cycle; the request the stand-in saw.
  standin::ServiceRequest Cycle() {
    const std::size_t before = server.requests().size();
    module->RunExchange();
    const auto requests = server.requests();
    if (requests.size() == before) return standin::ServiceRequest{};
    return requests.back();
  }

  TempDir dir;
  std::filesystem::path clinic = dir.path() / "clinic";
  std::filesystem::path program = dir.path() / "program";
  FakeClock clock{DateTime::FromParts({2026, 12, 8}, {10, 0, 0, 0})};
  MemoryStatusKey key;
  standin::BookingStandin server;
  std::unique_ptr<TZezUvozizo2> module;
  bool prepared = false;
};

}  // namespace vel::testing
