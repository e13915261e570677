// A table file held in memory, for the fuzz targets and tests that keep their files off disk.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "core/error.h"
#include "platform/files.h"

namespace vel::testing {

// Writes may grow it a little, as appends do.
class MemoryFile final : public platform::SharedFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t Size() override { return bytes_.size(); }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    if (offset >= bytes_.size() || buffer.empty()) return 0;
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
    std::memcpy(buffer.data(), bytes_.data() + offset, n);
    return n;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    if (bytes.empty()) return;
    // The engine itself refuses to write far past the end; this keeps the harness small.
    if (offset + bytes.size() > bytes_.size() + (1 << 20)) {
      throw Error("write too far past the end of the file");
    }
    if (offset + bytes.size() > bytes_.size()) bytes_.resize(offset + bytes.size());
    std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
  }

  // Nobody else can open a file held in memory: every lock is granted.
  bool TryLock(std::uint64_t, std::uint64_t, platform::LockMode) override { return true; }
  void Unlock(std::uint64_t, std::uint64_t) override {}

 private:
  std::string bytes_;
};

}  // namespace vel::testing
