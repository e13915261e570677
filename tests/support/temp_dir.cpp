/*
 * Creates a randomly named folder under the system's temporary folder and removes it with its
 * contents on destruction. Also provides whole-file read and write helpers and the folder of the
 * running program.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/system.h"

namespace vel::testing {

TempDir::TempDir() {
  std::random_device device;
  std::mt19937_64 generator(device());
  const auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a clash just draws another
  // random name; after 100 clashes the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "vel_test_" << std::hex << generator();
    const auto candidate = base / name.str();
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder holding the running executable, whichever test program that is.
std::filesystem::path BinaryDir() {
  return std::filesystem::path(platform::ProgramPath()).parent_path();
}

}  // namespace vel::testing
