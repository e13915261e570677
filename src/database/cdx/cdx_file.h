// The pages of a structural index file (name.cdx): 512-byte pages addressed by byte offset,
// read on demand and kept until the file's change counter says another program changed them,
// changed in memory and written back together.
//
// Also the two node forms of the file's B-trees: interior nodes (fixed entries: key, record
// number and child page, both big-endian) and compact leaves (bit-packed record number,
// duplicate and trailing counts, keys stored back to front from the page's end). Decoding
// checks every count and length against the page, so a damaged file gives an Error, never a
// read outside the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vel::db::cdx {

inline constexpr std::uint32_t kPageSize = 512;
inline constexpr std::uint32_t kNoPage = 0xFFFFFFFF;

// Node attribute bits.
inline constexpr std::uint16_t kRootNode = 0x01;
inline constexpr std::uint16_t kLeafNode = 0x02;

struct NodeEntry {
  std::string key;  // always the full key length, trailing pad bytes put back
  std::uint32_t record = 0;
  std::uint32_t child = 0;  // interior nodes only
};

struct Node {
  std::uint32_t page = 0;
  std::uint16_t attributes = kLeafNode;
  std::uint32_t left = kNoPage;
  std::uint32_t right = kNoPage;
  std::vector<NodeEntry> entries;
  int entry_bytes = 0;  // leaves: bytes per entry as found (0: not decided yet)

  bool leaf() const { return (attributes & kLeafNode) != 0; }
  bool root() const { return (attributes & kRootNode) != 0; }
};

class CdxFile {
 public:
  CdxFile(std::unique_ptr<platform::SharedFile> file, std::string name);

  const std::string& name() const { return name_; }

  // Bytes [offset, offset + length) of the file, from the cache.
  std::vector<std::byte> ReadBytes(std::uint32_t offset, std::uint32_t length);
  // Changes bytes in the cache; they reach the file at Flush.
  void WriteBytes(std::uint32_t offset, const std::byte* bytes, std::uint32_t length);

  Node ReadNode(std::uint32_t page, std::uint32_t key_length, char pad);
  // Writes a node; false (nothing changed) when its entries do not fit one page.
  bool WriteNode(Node& node, std::uint32_t key_length, char pad);
  // Whether the entries would fit one node of their kind.
  static bool Fits(const Node& node, std::uint32_t key_length, char pad);

  // A page for a new node: the head of the free-page list, else a new page at the end.
  std::uint32_t AllocatePage();
  // Puts a page no tree uses any more onto the free-page list.
  void FreePage(std::uint32_t page);

  // The change counter (big-endian, offset 8 of the header at 0) as last read.
  std::uint32_t counter() const { return counter_; }
  // Reads the header's free-list head and counter again; drops every cached page when the
  // counter moved (another program changed the file). Returns whether it moved.
  bool Refresh();
  // Adds one to the change counter and writes every changed page.
  void Commit();
  // Forgets changes not yet written (after a failure part way through a change).
  void Discard();

  [[noreturn]] void Fail(const std::string& detail) const;

 private:
  std::vector<std::byte>& Page(std::uint32_t page);

  std::unique_ptr<platform::SharedFile> file_;
  std::string name_;
  std::uint64_t size_ = 0;  // of the file including pages added in memory
  std::map<std::uint32_t, std::vector<std::byte>> pages_;
  std::set<std::uint32_t> dirty_;
  std::uint32_t counter_ = 0;
};

// Bits needed to write `value` (0 for 0).
int BitWidth(std::uint64_t value);

}  // namespace vel::db::cdx
