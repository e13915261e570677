// Second process of the torn-read test: reads one value many times and checks that every
// text it sees is whole, that is one of the writer's texts and never a mix of two.
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/status_key.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string location = argv[1];
  const std::string name = argv[2];
  const int reads = std::atoi(argv[3]);
  auto key = vel::platform::OpenStatusKey(location);
  int seen = 0;
  for (int i = 0; i < reads; ++i) {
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
