// The structure of a table file: its 32-byte header, its field descriptors and where each
// field and null bit lies in a record. Parsing checks every length against the file, so that
// the readers and writers built on a Layout never step outside a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "database/dbf/table.h"

namespace vel::db::dbf {

inline constexpr std::size_t kFixedHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
// Visual FoxPro keeps the path of the table's database container after the descriptors.
inline constexpr std::size_t kBacklinkSize = 263;
inline constexpr std::byte kDescriptorEnd{0x0D};
inline constexpr std::byte kEndOfFile{0x1A};
inline constexpr std::byte kDeletedFlag{'*'};
inline constexpr std::byte kLiveFlag{' '};

enum class MemoKind : std::uint8_t {
  kDbt,  // dBase III: 512-byte blocks, each memo ends at 0x1A
  kFpt,  // FoxPro: big-endian header with the block size, each memo led by type and length
};

struct Layout {
  TableFormat format = TableFormat::kVisualFoxPro;
  std::uint32_t header_record_count = 0;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::uint8_t code_page = 0;
  std::vector<FieldDescriptor> fields;            // user fields only
  std::vector<std::uint32_t> descriptor_offsets;  // file offset of each user field's descriptor
  std::uint32_t null_offset = 0;                  // of _NullFlags in the record
  std::uint32_t null_length = 0;                  // 0: the table has no _NullFlags
  bool has_memo_fields = false;

  bool visual_foxpro() const;
  MemoKind memo_kind() const;
};

bool IsMemoType(FieldType type);

// The message of every structural failure: "Table '<file>' is damaged: <detail>."
[[noreturn]] void ThrowDamaged(const std::string& file_name, const std::string& detail);

// Reads the fixed header (`bytes` holds at least its first 32 bytes) and checks its lengths
// against the file size.
Layout ParseFixedHeader(std::span<const std::byte> bytes, std::uint64_t file_size,
                        const std::string& file_name);
// Reads the field descriptors from the whole header (header_length bytes) into `layout`.
void ParseFields(std::span<const std::byte> header, Layout& layout, const std::string& file_name);

// The number of records the file can hold after its header.
std::uint32_t RecordsInFile(const Layout& layout, std::uint64_t file_size);

// A new table's layout; fails with a clear Error on fields the format cannot hold.
Layout BuildLayout(TableFormat format, const std::vector<FieldSpec>& specs, std::uint8_t code_page);
// The header bytes (header_length of them) of a table with this layout.
std::vector<std::byte> EncodeHeader(const Layout& layout, Date last_update,
                                    std::uint32_t record_count);
// The last-update bytes YY MM DD. FoxPro keeps the year within its century; dBase III counts
// years from 1900.
void StoreUpdateDate(std::byte* yymmdd, TableFormat format, Date date);

}  // namespace vel::db::dbf
