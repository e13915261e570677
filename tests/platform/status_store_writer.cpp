// Second process of the crash test: writes values as the running service does (gathered),
// waits, and then ends at once without closing anything, as a crash or power cut would.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/status_key.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto key = vel::platform::OpenStatusKey(argv[1], vel::platform::StoreUse::kService);
  const std::string value = argv[2];
  key->WriteString("query_time", value);
  key->AppendToLog("log_global", value);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  std::_Exit(0);
}
