/*
 * Keeps one tag's entries in a B-tree of file pages read and written through the CdxFile. Descend
 * records the path from the root to a leaf, with the entry index followed at each interior level,
 * and Insert, Remove, Contains and Seek all work on that path. Store splits an overfull node and
 * pushes a new entry up to its parent. FixParents copies a changed last entry into the ancestors,
 * while RemoveNode and MergeRight shrink the tree after a removal. Link patches sibling links
 * directly in page bytes (offset 4 is the left link, 8 the right), Verify re-reads every page to
 * check the tree's rules, and Build writes a fresh tree from the bottom up.
 */
#include "database/cdx/tag_tree.h"

#include <algorithm>
#include <set>

#include "core/error.h"
#include "database/dbf/bytes.h"

namespace vel::db::cdx {

namespace {

// Bounds the levels that Descend, FirstLeaf and Verify follow before failing, so a page cycle in a
// damaged file ends in an error instead of a loop; FindKey also uses it to cap its hops along leaf
// links.
constexpr std::size_t kMaxDepth = 64;

// Binary search for the first entry not less than (key, record) under CompareEntry, on entries
// already sorted; the int argument is a dummy the comparator ignores. Returns entries.size() when
// every entry is smaller.
std::size_t LowerBound(const std::vector<NodeEntry>& entries, std::string_view key,
                       std::uint32_t record) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const NodeEntry& e, int) {
    return CompareEntry(e.key, e.record, key, record) < 0;
  });
  return static_cast<std::size_t>(it - entries.begin());
}

bool Same(const NodeEntry& a, std::string_view key, std::uint32_t record) {
  return a.record == record && a.key == key;
}

}  // namespace

// Returns -1, 0 or 1. The key decides first and the record number breaks ties, so equal keys of
// different records are distinct entries: ("AB", 7) sorts before ("AB", 9), and both sort before
// ("AC", 1).
int CompareEntry(std::string_view a_key, std::uint32_t a_record, std::string_view b_key,
                 std::uint32_t b_record) {
  const int c = a_key.compare(b_key);  // char_traits<char> compares bytes as unsigned
  if (c != 0) return c < 0 ? -1 : 1;
  if (a_record != b_record) return a_record < b_record ? -1 : 1;
  return 0;
}

TagTree::TagTree(CdxFile& file, std::uint32_t header, std::uint32_t key_length, char pad)
    : file_(file), header_(header), key_length_(key_length), pad_(pad) {}

// The root page is the little-endian value in the header's first 4 bytes, read anew on each call,
// so the next descent sees what SetRoot stored.
std::uint32_t TagTree::root() { return dbf::LoadLe32(file_.ReadBytes(header_, 4).data()); }

void TagTree::SetRoot(std::uint32_t page) {
  std::byte bytes[4];
  dbf::StoreLe32(bytes, page);
  file_.WriteBytes(header_, bytes, 4);
}

// Overwrites 4 bytes inside another page without decoding it as a Node; callers pass offset 4 to
// set a page's left link and 8 to set its right link.
void TagTree::Link(std::uint32_t page, std::size_t offset, std::uint32_t target) {
  std::byte bytes[4];
  dbf::StoreLe32(bytes, target);
  file_.WriteBytes(page + static_cast<std::uint32_t>(offset), bytes, 4);
}

// WriteNode reports false when the entries cannot be encoded into one page; Store tests Fits
// before writing, so reaching the throw means a node that could not be made to fit.
void TagTree::Write(Node& node) {
  if (!file_.WriteNode(node, key_length_, pad_)) {
    throw Error("Index '" + file_.name() + "': an entry does not fit a page.");
  }
}

// An interior entry equals the last entry of its child, so the first entry not less than the
// target names the child whose range covers it. The path holds one step per level, root first, and
// always ends in a leaf.
std::vector<TagTree::Step> TagTree::Descend(std::string_view key, std::uint32_t record) {
  std::vector<Step> path;
  std::uint32_t page = root();
  for (std::size_t depth = 0; depth < kMaxDepth; ++depth) {
    Step step;
    step.node = Read(page);
    if (step.node.leaf()) {
      path.push_back(std::move(step));
      return path;
    }
    if (step.node.entries.empty())
      file_.Fail("interior node " + std::to_string(page) + " is empty");
    // A target above every entry clamps to the last child, where Insert must put a new largest
    // entry: with interior entries ("C",5), ("M",2), the target ("D",1) gives index 1, and ("Z",0)
    // gives 2, which is clamped to 1.
    step.index = std::min(LowerBound(step.node.entries, key, record), step.node.entries.size() - 1);
    page = step.node.entries[step.index].child;
    path.push_back(std::move(step));
  }
  file_.Fail("a tree is deeper than " + std::to_string(kMaxDepth) + " levels");
}

bool TagTree::Contains(std::string_view key, std::uint32_t record) {
  auto path = Descend(key, record);
  const Node& leaf = path.back().node;
  const std::size_t pos = LowerBound(leaf.entries, key, record);
  return pos < leaf.entries.size() && Same(leaf.entries[pos], key, record);
}

// Seeks (key, 0): record 0 sorts before every other record of the same key, so the first entry at
// or after it is the key's lowest-record entry if any exists. When the position is past the leaf's
// end, the loop continues at the start of the right sibling; a different key there means the key
// is absent.
std::optional<std::uint32_t> TagTree::FindKey(std::string_view key) {
  auto [leaf, pos] = Seek(key, 0);
  for (std::size_t guard = 0; guard < kMaxDepth; ++guard) {
    if (pos < leaf.entries.size()) {
      if (leaf.entries[pos].key == key) return leaf.entries[pos].record;
      return std::nullopt;
    }
    if (leaf.right == kNoPage) return std::nullopt;
    leaf = Read(leaf.right);
    pos = 0;
  }
  return std::nullopt;
}

std::pair<Node, std::size_t> TagTree::Seek(std::string_view key, std::uint32_t record) {
  auto path = Descend(key, record);
  Node leaf = std::move(path.back().node);
  const std::size_t pos = LowerBound(leaf.entries, key, record);
  return {std::move(leaf), pos};
}

std::uint32_t TagTree::FirstLeaf() {
  std::uint32_t page = root();
  for (std::size_t depth = 0; depth < kMaxDepth; ++depth) {
    const Node node = Read(page);
    if (node.leaf()) return page;
    if (node.entries.empty()) file_.Fail("interior node " + std::to_string(page) + " is empty");
    page = node.entries.front().child;
  }
  file_.Fail("a tree is deeper than " + std::to_string(kMaxDepth) + " levels");
}

// Follows right links rather than interior nodes; the seen set stops a link cycle, and a non-leaf
// reached through a link fails the walk.
void TagTree::Walk(const std::function<void(const NodeEntry&)>& visit) {
  std::set<std::uint32_t> seen;
  for (std::uint32_t page = FirstLeaf(); page != kNoPage;) {
    if (!seen.insert(page).second) file_.Fail("the leaves' sibling links form a loop");
    const Node node = Read(page);
    if (!node.leaf()) file_.Fail("a leaf's sibling " + std::to_string(page) + " is no leaf");
    for (const NodeEntry& e : node.entries) visit(e);
    page = node.right;
  }
}

// The key must already be exactly key_length_ bytes, padded by the caller. A pair that is already
// present is refused with nothing written; otherwise inserting at the LowerBound position keeps
// the leaf sorted.
bool TagTree::Insert(std::string_view key, std::uint32_t record) {
  if (key.size() != key_length_) throw Error("A key does not have its tag's length.");
  auto path = Descend(key, record);
  Node& leaf = path.back().node;
  const std::size_t pos = LowerBound(leaf.entries, key, record);
  if (pos < leaf.entries.size() && Same(leaf.entries[pos], key, record)) return false;
  NodeEntry entry;
  entry.key = std::string(key);
  entry.record = record;
  leaf.entries.insert(leaf.entries.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
  Store(path, path.size() - 1);
  return true;
}

// Without a split only FixParents runs, because the node's last entry may have changed. With a
// split, the new right page takes the upper entries and is linked between the node and its old
// right sibling. The parent then gets an updated entry for the node and a new one for the right
// page, and Store recurses on the parent, which may split in turn.
void TagTree::Store(std::vector<Step>& path, std::size_t level) {
  Node& node = path[level].node;
  if (CdxFile::Fits(node, key_length_, pad_)) {
    Write(node);
    FixParents(path, level);
    return;
  }
  Node right;
  // The new page keeps only the leaf bit, so it is never marked as root, even when the node was.
  right.attributes = static_cast<std::uint16_t>(node.attributes & kLeafNode);
  right.entry_bytes = node.entry_bytes;
  const std::size_t half = node.entries.size() / 2;
  right.entries.assign(
      std::make_move_iterator(node.entries.begin() + static_cast<std::ptrdiff_t>(half)),
      std::make_move_iterator(node.entries.end()));
  node.entries.resize(half);
  // If the lower half still does not fit, its last entries move to the front of the right half;
  // the next loop moves entries back when the right half overflows. Each side keeps at least one
  // entry, and moving only at the boundary keeps both halves sorted.
  while (node.entries.size() > 1 && !CdxFile::Fits(node, key_length_, pad_)) {
    right.entries.insert(right.entries.begin(), std::move(node.entries.back()));
    node.entries.pop_back();
  }
  while (right.entries.size() > 1 && !CdxFile::Fits(right, key_length_, pad_)) {
    node.entries.push_back(std::move(right.entries.front()));
    right.entries.erase(right.entries.begin());
  }
  right.page = file_.AllocatePage();
  right.left = node.page;
  right.right = node.right;
  // The old right sibling's left link must point at the new page before node.right is overwritten,
  // or that link would be lost.
  if (node.right != kNoPage) Link(node.right, 4, right.page);
  node.right = right.page;
  Write(right);
  // A splitting root gets a fresh root holding both halves' last entries, and the header is
  // repointed to it; this is the only place the tree grows a level.
  if (node.root()) {
    node.attributes = static_cast<std::uint16_t>(node.attributes & ~kRootNode);
    Write(node);
    Node root;
    root.page = file_.AllocatePage();
    root.attributes = kRootNode;
    for (const Node* child : {&node, &right}) {
      NodeEntry e = child->entries.back();
      e.child = child->page;
      root.entries.push_back(std::move(e));
    }
    Write(root);
    SetRoot(root.page);
    return;
  }
  Write(node);
  // The parent entry that led here now names the node's new, smaller last entry. The right page's
  // entry goes directly after it, which keeps the parent sorted because every entry on the right
  // page is greater.
  Step& parent = path[level - 1];
  NodeEntry& left_entry = parent.node.entries[parent.index];
  left_entry.key = node.entries.back().key;
  left_entry.record = node.entries.back().record;
  NodeEntry right_entry = right.entries.back();
  right_entry.child = right.page;
  parent.node.entries.insert(
      parent.node.entries.begin() + static_cast<std::ptrdiff_t>(parent.index) + 1,
      std::move(right_entry));
  Store(path, level - 1);
}

// Walks up the path. It stops at the first parent whose entry already matches, since that parent's
// own last entry is then unchanged too. At level 0 it does nothing.
void TagTree::FixParents(std::vector<Step>& path, std::size_t level) {
  for (std::size_t l = level; l > 0; --l) {
    const NodeEntry& last = path[l].node.entries.back();
    Step& parent = path[l - 1];
    NodeEntry& entry = parent.node.entries[parent.index];
    if (entry.key == last.key && entry.record == last.record) return;
    entry.key = last.key;
    entry.record = last.record;
    Write(parent.node);
  }
}

// A non-root leaf left empty is removed as a page. A root leaf may stay empty, which is how an
// empty tree is stored. Otherwise the leaf is written, its ancestors are corrected in case the
// removed entry was its last, and a merge to the right is tried.
bool TagTree::Remove(std::string_view key, std::uint32_t record) {
  auto path = Descend(key, record);
  const std::size_t level = path.size() - 1;
  Node& leaf = path[level].node;
  const std::size_t pos = LowerBound(leaf.entries, key, record);
  if (pos >= leaf.entries.size() || !Same(leaf.entries[pos], key, record)) return false;
  leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(pos));
  if (leaf.entries.empty() && !leaf.root()) {
    RemoveNode(path, level);
    return true;
  }
  Write(leaf);
  if (level > 0) {
    FixParents(path, level);
    MergeRight(path, level);
  }
  return true;
}

// Unlinks the node from both neighbours through their link bytes, frees its page and drops its
// parent entry. A parent left empty is removed the same way, recursively, except a root, which
// becomes an empty root leaf. Both callers guard against passing the root, so level - 1 always
// exists.
void TagTree::RemoveNode(std::vector<Step>& path, std::size_t level) {
  const Node& node = path[level].node;
  if (node.left != kNoPage) Link(node.left, 8, node.right);
  if (node.right != kNoPage) Link(node.right, 4, node.left);
  file_.FreePage(node.page);
  Step& parent = path[level - 1];
  parent.node.entries.erase(parent.node.entries.begin() +
                            static_cast<std::ptrdiff_t>(parent.index));
  if (parent.node.entries.empty()) {
    if (parent.node.root()) {
      parent.node.attributes = kRootNode | kLeafNode;
      parent.node.left = parent.node.right = kNoPage;
      parent.node.entry_bytes = 0;
      Write(parent.node);
      return;
    }
    RemoveNode(path, level - 1);
    return;
  }
  Write(parent.node);
  // The erased entry may have been the parent's last, so the levels above may need the new last
  // entry.
  FixParents(path, level - 1);
}

void TagTree::MergeRight(std::vector<Step>& path, std::size_t level) {
  Node& node = path[level].node;
  Step& parent = path[level - 1];
  // Only leaves with a next entry under the same parent are considered, so a merge never crosses
  // parents.
  if (!node.leaf() || parent.index + 1 >= parent.node.entries.size()) return;
  // Only a leaf that has shrunk below half a page: merging fuller ones would split again soon.
  Node probe = node;
  probe.entries.insert(probe.entries.end(), node.entries.begin(), node.entries.end());
  if (CdxFile::Fits(probe, key_length_, pad_)) {
    Node right = Read(parent.node.entries[parent.index + 1].child);
    if (!right.leaf() || right.page != node.right) return;
    Node merged = node;
    merged.entries.insert(merged.entries.end(), right.entries.begin(), right.entries.end());
    if (!CdxFile::Fits(merged, key_length_, pad_)) return;
    merged.right = right.right;
    if (right.right != kNoPage) Link(right.right, 4, merged.page);
    Write(merged);
    file_.FreePage(right.page);
    NodeEntry& entry = parent.node.entries[parent.index];
    entry.key = merged.entries.back().key;
    entry.record = merged.entries.back().record;
    parent.node.entries.erase(parent.node.entries.begin() +
                              static_cast<std::ptrdiff_t>(parent.index) + 1);
    // The path's node is replaced so that later steps see the merged page.
    node = std::move(merged);
    Write(parent.node);
    FixParents(path, level - 1);
  }
}

// Depth first, left to right, checks each page once: the root flag, no empty node except an empty
// root leaf, equal leaf depth, strictly rising entries across all leaves, and that each interior
// entry equals the last entry its child returns. The pages of each depth are recorded in visiting
// order, and the sibling links on every level are then checked against that order. Returns the
// count of leaf entries.
std::uint64_t TagTree::Verify() {
  std::vector<std::vector<std::uint32_t>> levels;
  std::set<std::uint32_t> seen;
  std::uint64_t count = 0;
  const NodeEntry* previous = nullptr;
  NodeEntry previous_copy;
  int leaf_depth = -1;
  const std::function<NodeEntry(std::uint32_t, std::size_t)> visit =
      [&](std::uint32_t page, std::size_t depth) -> NodeEntry {
    if (depth >= kMaxDepth) file_.Fail("a tree is too deep");
    if (!seen.insert(page).second) file_.Fail("page " + std::to_string(page) + " is used twice");
    const Node node = Read(page);
    if (node.root() != (depth == 0)) {
      file_.Fail("node " + std::to_string(page) + " has a wrong root flag");
    }
    if (levels.size() <= depth) levels.resize(depth + 1);
    levels[depth].push_back(page);
    if (node.entries.empty()) {
      if (depth == 0 && node.leaf()) return NodeEntry{};
      file_.Fail("node " + std::to_string(page) + " is empty");
    }
    if (node.leaf()) {
      if (leaf_depth < 0) leaf_depth = static_cast<int>(depth);
      if (leaf_depth != static_cast<int>(depth)) file_.Fail("leaves lie at different depths");
      for (const NodeEntry& e : node.entries) {
        if (previous != nullptr &&
            CompareEntry(previous->key, previous->record, e.key, e.record) >= 0) {
          file_.Fail("entries out of order in leaf " + std::to_string(page));
        }
        // Copied, because node is local to this call and a pointer into it would dangle after
        // return.
        previous_copy = e;
        previous = &previous_copy;
        ++count;
      }
      return node.entries.back();
    }
    for (const NodeEntry& e : node.entries) {
      const NodeEntry last = visit(e.child, depth + 1);
      if (last.key != e.key || last.record != e.record) {
        file_.Fail("interior node " + std::to_string(page) +
                   " has an entry that is not its child's last");
      }
    }
    return node.entries.back();
  };
  visit(root(), 0);
  for (const auto& pages : levels) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const Node node = Read(pages[i]);
      const std::uint32_t left = i == 0 ? kNoPage : pages[i - 1];
      const std::uint32_t right = i + 1 == pages.size() ? kNoPage : pages[i + 1];
      if (node.left != left || node.right != right) {
        file_.Fail("node " + std::to_string(pages[i]) + " has wrong sibling links");
      }
    }
  }
  return count;
}

// Leaves are filled in order until the next entry would push the estimated size past kPageSize.
// Each level is then grouped under parents of at most per_interior entries until one node remains
// as the root. The header is not touched; the root page is returned. An empty list yields one
// empty root leaf.
std::uint32_t TagTree::Build(const std::vector<NodeEntry>& entries) {
  // Leaves, packed full, counting their bytes as the leaf encoding will.
  std::vector<Node> level;
  const int count_bits = BitWidth(key_length_);
  Node current;
  std::uint32_t stored = 0;
  std::uint32_t max_record = 0;
  // Estimates a leaf's size as a 24-byte header, plus n entry fields of at least 3 bytes wide
  // enough for the largest record and twice count_bits, plus the kept key bytes. For example, 19
  // record bits and count_bits 5 give 29 bits, or 4 bytes; 100 entries with 300 key bytes then
  // need 24 + 400 + 300 = 724.
  const auto used = [&](std::size_t n, std::uint32_t bytes, std::uint32_t max_rec) {
    const int bits = std::max(BitWidth(max_rec), 1) + 2 * count_bits;
    const int entry_bytes = std::max(3, (bits + 7) / 8);
    return 24 + n * static_cast<std::size_t>(entry_bytes) + bytes;
  };
  for (const NodeEntry& e : entries) {
    // Trailing pad bytes and the prefix shared with the previous key in the same leaf are not
    // counted. With key length 6 and pad ' ', "ABXY  " after "ABCD  " has trail 2 and dup 2, so it
    // adds 2 bytes.
    std::uint32_t trail = 0;
    while (trail < key_length_ && e.key[key_length_ - 1 - trail] == pad_) ++trail;
    std::uint32_t dup = 0;
    if (!current.entries.empty()) {
      const std::string& prev = current.entries.back().key;
      while (dup < key_length_ - trail && prev[dup] == e.key[dup]) ++dup;
    }
    const std::uint32_t bytes = key_length_ - dup - trail;
    if (!current.entries.empty() && used(current.entries.size() + 1, stored + bytes,
                                         std::max(max_record, e.record)) > kPageSize) {
      // The entry opens a new leaf where it has no predecessor, so only its trailing pad is
      // dropped.
      level.push_back(std::move(current));
      current = Node{};
      stored = 0;
      max_record = 0;
      trail = 0;
      while (trail < key_length_ && e.key[key_length_ - 1 - trail] == pad_) ++trail;
      stored = key_length_ - trail;
    } else {
      stored += bytes;
    }
    max_record = std::max(max_record, e.record);
    current.entries.push_back(e);
    current.entries.back().child = 0;
  }
  level.push_back(std::move(current));
  for (Node& node : level) {
    node.attributes = kLeafNode;
    node.page = file_.AllocatePage();
  }
  // Each interior entry is counted as the full key plus 8 bytes, after 12 bytes of page header.
  const std::size_t per_interior = (kPageSize - 12) / (key_length_ + 8);
  while (true) {
    // Links are set for the whole level before any page of it is written, so each page is written
    // already naming its neighbours.
    for (std::size_t i = 0; i < level.size(); ++i) {
      level[i].left = i == 0 ? kNoPage : level[i - 1].page;
      level[i].right = i + 1 == level.size() ? kNoPage : level[i + 1].page;
    }
    if (level.size() == 1) {
      level[0].attributes |= kRootNode;
      Write(level[0]);
      return level[0].page;
    }
    std::vector<Node> parents;
    for (std::size_t i = 0; i < level.size(); i += per_interior) {
      Node parent;
      parent.attributes = 0;
      parent.page = file_.AllocatePage();
      for (std::size_t j = i; j < std::min(level.size(), i + per_interior); ++j) {
        NodeEntry e;
        if (!level[j].entries.empty()) e = level[j].entries.back();
        e.child = level[j].page;
        parent.entries.push_back(std::move(e));
      }
      parents.push_back(std::move(parent));
    }
    // A level is written once its pages are final; the parents, already allocated, are written in
    // the next round after their own links are set.
    for (Node& node : level) Write(node);
    level = std::move(parents);
  }
}

}  // namespace vel::db::cdx
