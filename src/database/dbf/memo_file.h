// The memo file of a table: name.fpt (FoxPro, Visual FoxPro) or name.dbt (dBase III).
//
// A memo is never changed in place: a new value goes into new blocks after everything the
// file holds, and the header's next-free block is raised only after those blocks are written,
// so a reader in another program never sees a half-written memo.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/dbf/layout.h"
#include "platform/files.h"

namespace vel::db::dbf {

// The type word of an .fpt block.
enum class MemoBlockType : std::uint32_t { kBinary = 0, kText = 1, kObject = 2 };

// The block type a memo field's values are written with: text for M, object for G, binary
// for W (blob) and anything else.
MemoBlockType MemoBlockTypeOf(FieldType type);

inline constexpr std::uint32_t kMemoHeaderSize = 512;
inline constexpr std::uint16_t kDefaultFptBlockSize = 64;
inline constexpr std::uint32_t kDbtBlockSize = 512;

class MemoFile {
 public:
  MemoFile(std::unique_ptr<platform::SharedFile> file, MemoKind kind, std::string name);

  // The bytes of the memo that starts at `block` (not 0). Fails with a clear Error when the
  // block or its length lies outside the file.
  std::string Read(std::uint32_t block);
  // Writes `data` into new blocks and returns the first one.
  std::uint32_t Append(std::string_view data, MemoBlockType type);

  // The header of a new, empty memo file.
  static std::string NewHeader(MemoKind kind, std::uint16_t block_size = kDefaultFptBlockSize);

 private:
  std::uint32_t BlockSize();
  [[noreturn]] void Damaged(const std::string& detail) const;
  std::string ReadDbt(std::uint64_t offset, std::uint64_t size);

  std::unique_ptr<platform::SharedFile> file_;
  MemoKind kind_;
  std::string name_;
  std::optional<std::uint32_t> block_size_;
};

}  // namespace vel::db::dbf
