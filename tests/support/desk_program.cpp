// A stand-in for the desk program in tests: a second process that uses a table file the way
// the desk's engine does, through the same lock bytes, written without the engine's code so
// that it checks the engine rather than agreeing with it.
//
//   desk_program hold FILE OFFSET READY
//       locks one byte of FILE exclusively, creates READY, and keeps the lock until killed
//   desk_program write FILE FIELD_OFFSET WRITES SEED STOP
//       rewrites random records WRITES times: locks the record, reads it whole, adds one to
//       the 4-byte integer at FIELD_OFFSET, lingers a little (a user at the desk), writes the
//       whole record back, unlocks; stops early when STOP exists; prints how many writes it
//       made. A record lock it cannot get within ten seconds ends it with exit code 3.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace {

using vel::platform::LockMode;
using vel::platform::SharedFile;

constexpr std::uint64_t kHeaderLock = 0x7FFFFFFE;

std::uint32_t Le(const std::byte* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(p[i]);
  return value;
}

int Hold(const std::string& path, std::uint64_t offset, const std::string& ready) {
  auto file = vel::platform::OpenSharedFile(path, true);
  if (!file->TryLock(offset, 1, LockMode::kExclusive)) return 4;
  std::ofstream(ready) << "locked\n";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool LockWithin(SharedFile& file, std::uint64_t offset, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!file.TryLock(offset, 1, LockMode::kExclusive)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

int Write(const std::string& path, std::uint32_t field_offset, int writes, std::uint32_t seed,
          const std::string& stop) {
  auto file = vel::platform::OpenSharedFile(path, true);
  std::byte header[12];
  if (file->ReadAt(0, header) != sizeof header) return 5;
  const std::uint32_t count = Le(header + 4, 4);
  const std::uint32_t header_length = Le(header + 8, 2);
  const std::uint32_t record_length = Le(header + 10, 2);
  if (count == 0 || field_offset + 4 > record_length) return 5;
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint32_t> pick(0, count - 1);
  std::uniform_int_distribution<int> linger(0, 300);
  std::vector<std::byte> record(record_length);
  int done = 0;
  for (; done < writes && !std::filesystem::exists(stop); ++done) {
    const std::uint32_t index = pick(random);
    const std::uint64_t lock = kHeaderLock - 1 - index;
    if (!LockWithin(*file, lock, std::chrono::seconds(10))) {
      std::cout << done << "\n";
      return 3;
    }
    const std::uint64_t at = header_length + static_cast<std::uint64_t>(index) * record_length;
    if (file->ReadAt(at, record) != record.size()) return 5;
    const std::uint32_t value = Le(record.data() + field_offset, 4) + 1;
    for (int i = 0; i < 4; ++i) record[field_offset + i] = std::byte((value >> (8 * i)) & 0xFF);
    std::this_thread::sleep_for(std::chrono::microseconds(linger(random)));
    file->WriteAt(at, record);
    file->Unlock(lock, 1);
  }
  std::cout << done << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "hold") {
      return Hold(args[1], std::stoull(args[2]), args[3]);
    }
    if (args.size() == 6 && args[0] == "write") {
      return Write(args[1], static_cast<std::uint32_t>(std::stoul(args[2])), std::stoi(args[3]),
                   static_cast<std::uint32_t>(std::stoul(args[4])), args[5]);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: desk_program hold FILE OFFSET READY | write FILE FIELD_OFFSET WRITES SEED "
               "STOP\n";
  return 2;
}
