// The B-tree of one tag: finding, walking, inserting and removing (key, record) entries, and a
// full structural check.
//
// Entries are ordered by key bytes, then record number, both unsigned ascending (descending
// tags are stored the same way). Every interior entry equals the last entry of its child's
// subtree; every level is a doubly linked list. Inserting splits full nodes (the new page
// takes the upper half) up to a new root; removing the last entry of a node unlinks it, frees
// its page and removes its parent entry; a leaf that shrinks below half a page is merged
// with its right sibling when both fit one page. Changes stay in the file's cache until the
// caller commits them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/cdx/cdx_file.h"

namespace vel::db::cdx {

class TagTree {
 public:
  // `header` is the offset of the tag's 1024-byte header, whose first 4 bytes name the root.
  TagTree(CdxFile& file, std::uint32_t header, std::uint32_t key_length, char pad);

  std::uint32_t root();
  std::uint32_t key_length() const { return key_length_; }

  // Whether the exact entry is there.
  bool Contains(std::string_view key, std::uint32_t record);
  // The record of some entry with exactly this key (the lowest), or nothing.
  std::optional<std::uint32_t> FindKey(std::string_view key);

  // Adds the entry; false when it was there already.
  bool Insert(std::string_view key, std::uint32_t record);
  // Removes the entry; false when it was not there.
  bool Remove(std::string_view key, std::uint32_t record);

  // The leftmost leaf's page.
  std::uint32_t FirstLeaf();
  // The leaf holding the first entry >= (key, record), and that entry's position in it (which
  // may be one past its last entry when every entry of the tree is smaller).
  std::pair<Node, std::size_t> Seek(std::string_view key, std::uint32_t record);

  Node Read(std::uint32_t page) { return file_.ReadNode(page, key_length_, pad_); }

  // Calls `visit` for every entry in order (leaf by leaf along the sibling links).
  void Walk(const std::function<void(const NodeEntry&)>& visit);

  // Checks the whole tree: node kinds, entry order, parent entry = last entry of each child,
  // sibling links on every level, root flag only on the root. Fails with an Error saying what
  // is wrong. Returns the number of entries.
  std::uint64_t Verify();

  // Writes a new tree holding `entries` (sorted, no duplicates) on new pages, leaves packed
  // full, and returns its root page. For building a new index.
  std::uint32_t Build(const std::vector<NodeEntry>& entries);

 private:
  struct Step {
    Node node;
    std::size_t index = 0;  // interior nodes: the entry followed downwards
  };
  std::vector<Step> Descend(std::string_view key, std::uint32_t record);
  void Store(std::vector<Step>& path, std::size_t level);
  void FixParents(std::vector<Step>& path, std::size_t level);
  void RemoveNode(std::vector<Step>& path, std::size_t level);
  void MergeRight(std::vector<Step>& path, std::size_t level);
  void SetRoot(std::uint32_t page);
  void Link(std::uint32_t page, std::size_t offset, std::uint32_t target);
  void Write(Node& node);

  CdxFile& file_;
  std::uint32_t header_;
  std::uint32_t key_length_;
  char pad_;
};

// Orders (key, record) pairs as the tree does.
int CompareEntry(std::string_view a_key, std::uint32_t a_record, std::string_view b_key,
                 std::uint32_t b_record);

}  // namespace vel::db::cdx
