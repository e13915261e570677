#include "database/dbf/memo_file.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/error.h"
#include "database/dbf/bytes.h"

namespace vel::db::dbf {

namespace {

// How far past the end of the file a next-free block may lie.
constexpr std::uint64_t kMaxGap = 64 << 20;

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::span<std::byte> AsBytes(std::string& s) {
  return {reinterpret_cast<std::byte*>(s.data()), s.size()};
}

}  // namespace

MemoFile::MemoFile(std::unique_ptr<platform::SharedFile> file, MemoKind kind, std::string name)
    : file_(std::move(file)), kind_(kind), name_(std::move(name)) {}

void MemoFile::Damaged(const std::string& detail) const {
  throw Error("Memo file '" + name_ + "' is damaged: " + detail + ".");
}

std::uint32_t MemoFile::BlockSize() {
  if (block_size_) return *block_size_;
  if (kind_ == MemoKind::kDbt) {
    block_size_ = kDbtBlockSize;
    return *block_size_;
  }
  std::byte header[8];
  if (file_->ReadAt(0, header) < sizeof header) Damaged("the header is cut short");
  // A block size of 0 means memos are laid out byte by byte.
  block_size_ = std::max<std::uint32_t>(LoadBe16(header + 6), 1);
  return *block_size_;
}

std::string MemoFile::Read(std::uint32_t block) {
  const std::uint64_t block_size = BlockSize();
  const std::uint64_t offset = block * block_size;
  const std::uint64_t size = file_->Size();
  if (offset < kMemoHeaderSize) {
    Damaged("block " + std::to_string(block) + " lies inside the header");
  }
  if (kind_ == MemoKind::kDbt) return ReadDbt(offset, size);
  if (offset + 8 > size) {
    Damaged("block " + std::to_string(block) + " lies past the end of the file");
  }
  std::byte head[8];
  if (file_->ReadAt(offset, head) < sizeof head) Damaged("the file ended inside a block");
  const std::uint64_t length = LoadBe32(head + 4);
  if (offset + 8 + length > size) {
    Damaged("the memo in block " + std::to_string(block) + " runs past the end of the file");
  }
  std::string data(length, '\0');
  if (file_->ReadAt(offset + 8, AsBytes(data)) < length) Damaged("the file ended inside a memo");
  return data;
}

std::string MemoFile::ReadDbt(std::uint64_t offset, std::uint64_t size) {
  if (offset >= size) Damaged("a memo block lies past the end of the file");
  // The memo runs to its 0x1A end mark; a file cut short ends it too.
  std::string data;
  std::string chunk(kDbtBlockSize * 8, '\0');
  while (offset < size) {
    const std::size_t n = file_->ReadAt(offset, AsBytes(chunk));
    if (n == 0) break;
    const std::string_view got(chunk.data(), n);
    const auto end = got.find('\x1A');
    if (end != std::string_view::npos) {
      data.append(got.substr(0, end));
      return data;
    }
    data.append(got);
    offset += n;
  }
  return data;
}

MemoBlockType MemoBlockTypeOf(FieldType type) {
  switch (type) {
    case FieldType::kMemo:
      return MemoBlockType::kText;
    case FieldType::kGeneral:
      return MemoBlockType::kObject;
    default:
      return MemoBlockType::kBinary;
  }
}

std::uint32_t MemoFile::Append(std::string_view data, MemoBlockType type) {
  const std::uint64_t block_size = BlockSize();
  std::byte head[4];
  if (file_->ReadAt(0, head) < sizeof head) Damaged("the header is cut short");
  const std::uint64_t next_free = kind_ == MemoKind::kDbt ? LoadLe32(head) : LoadBe32(head);
  const std::uint64_t end_block = CeilDiv(file_->Size(), block_size);
  // Another program may have raised next-free ahead of its own block still being written, so
  // a next-free block a little past the end is kept; one far past it is damage, and writing
  // there would blow the file up.
  if (next_free > end_block + CeilDiv(kMaxGap, block_size)) {
    Damaged("the next free block lies far past the end of the file");
  }
  // Never below what the file already holds: a next-free block that lags behind the file
  // would have the new memo overwrite another one.
  const std::uint64_t block =
      std::max({next_free, end_block, CeilDiv(kMemoHeaderSize, block_size)});
  const std::size_t lead = kind_ == MemoKind::kDbt ? 0 : 8;
  const std::size_t tail = kind_ == MemoKind::kDbt ? 2 : 0;
  if (data.size() > UINT32_MAX - 16) throw Error("The memo is too long.");
  const std::uint64_t used = lead + data.size() + tail;
  const std::uint64_t blocks = std::max<std::uint64_t>(CeilDiv(used, block_size), 1);
  if (block + blocks > UINT32_MAX) throw Error("Memo file '" + name_ + "' is full.");

  std::string bytes(blocks * block_size, '\0');
  auto* out = reinterpret_cast<std::byte*>(bytes.data());
  if (kind_ == MemoKind::kFpt) {
    StoreBe32(out, static_cast<std::uint32_t>(type));
    StoreBe32(out + 4, static_cast<std::uint32_t>(data.size()));
  }
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(lead));
  if (kind_ == MemoKind::kDbt) {
    bytes[data.size()] = '\x1A';
    bytes[data.size() + 1] = '\x1A';
  }
  file_->WriteAt(block * block_size, AsBytes(bytes));

  std::byte next[4];
  const auto new_next = static_cast<std::uint32_t>(block + blocks);
  if (kind_ == MemoKind::kDbt) {
    StoreLe32(next, new_next);
  } else {
    StoreBe32(next, new_next);
  }
  file_->WriteAt(0, next);
  return static_cast<std::uint32_t>(block);
}

std::string MemoFile::NewHeader(MemoKind kind, std::uint16_t block_size) {
  std::string header(kMemoHeaderSize, '\0');
  auto* out = reinterpret_cast<std::byte*>(header.data());
  if (kind == MemoKind::kDbt) {
    StoreLe32(out, 1);
  } else {
    const std::uint32_t size = std::max<std::uint16_t>(block_size, 1);
    StoreBe32(out, static_cast<std::uint32_t>(CeilDiv(kMemoHeaderSize, size)));
    StoreBe16(out + 6, block_size);
  }
  return header;
}

}  // namespace vel::db::dbf
