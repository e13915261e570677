// Arbitrary replies of the booking server, dispatched on a small fixture clinic: every
// command with every kind of argument, against real table files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "exchange/split_fields.h"
#include "service/service_module.h"
#include "support/clinic_tables.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"
#include "support/temp_dir.h"

namespace {

struct Clinic {
  Clinic() {
    vel::testing::CreateSampleClinic(dir.str(), clock.Now().DatePart(), 30, 700);
    key.WriteString("path", dir.str());
    key.WriteString("server", "http://127.0.0.1:9");
    vel::ModuleOptions options;
    options.clock = &clock;
    options.open_status_key = [this] {
      return std::make_unique<vel::testing::ForwardingStatusStore>(key.store());
    };
    options.program_folder = dir.str() + "/";
    module = std::make_unique<vel::TZezUvozizo2>(std::move(options));
    module->ServiceStart();
    module->PrepareMainLoop();
    module->Dispatch("t&load_user");
  }

  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  vel::testing::MemoryStatusKey key;
  std::unique_ptr<vel::TZezUvozizo2> module;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Clinic clinic;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  std::string copy = reply;
  const vel::ReplyFields fields = vel::SplitFields(copy, '&');
  // Restart and update start scripts that stop the machine's real service: not for a fuzzer.
  if (fields[2] == "adm_restart" || fields[2] == "adm_update") return 0;
  clinic.module->Dispatch(reply);
  return 0;
}
