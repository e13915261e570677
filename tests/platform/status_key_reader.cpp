// Second process of the torn-read test: reads one value again and again for the given
// milliseconds and checks that every text it sees is whole, that is one of the writer's texts
// and never a mix of two.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/status_key.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string location = argv[1];
  const std::string name = argv[2];
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
  auto key = vel::platform::OpenStatusKey(location, vel::platform::StoreUse::kRead);
  int seen = 0;
  while (std::chrono::steady_clock::now() < until) {
    const std::string text = key->ReadString(name);
    if (text.empty()) continue;
    if (text.size() != 100000 || text.find_first_not_of(text[0]) != std::string::npos) {
      std::cerr << "torn value: length " << text.size() << "\n";
      return 1;
    }
    ++seen;
  }
  std::cout << seen << "\n";
  return seen > 0 ? 0 : 3;
}
