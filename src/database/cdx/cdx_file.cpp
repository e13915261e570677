/*
 * Reads and edits the pages of an index file through a cache. Page loads each page once,
 * WriteBytes changes only cached pages and marks them dirty, and Commit raises the header counter
 * and writes the dirty pages with the header last; Discard drops edits that were never written.
 * ReadNode and WriteNode translate between a page and a Node. A leaf packs each entry's record,
 * shared-prefix length and trailing-pad count into a few bytes and keeps the remaining key bytes
 * from the page's end backward. AllocatePage and FreePage keep a free list whose head sits at
 * header offset 4, and Refresh compares the counter and size on disk with the cached ones.
 */
#include "database/cdx/cdx_file.h"

#include <algorithm>

#include "core/error.h"
#include "database/dbf/bytes.h"

namespace vel::db::cdx {

using dbf::LoadBe32;
using dbf::LoadLe16;
using dbf::LoadLe32;
using dbf::StoreBe32;
using dbf::StoreLe16;
using dbf::StoreLe32;

namespace {

// A leaf header runs to offset 23: attributes, count, left and right, then the free space, masks,
// three bit widths and the entry size. An interior header ends after right.
constexpr std::uint32_t kLeafHeader = 24;
constexpr std::uint32_t kInteriorHeader = 12;

// Little-endian value of 1..8 bytes: 0x34 0x12 gives 0x1234.
std::uint64_t LoadLe(const std::byte* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint64_t>(p[i]);
  return v;
}

void StoreLe(std::byte* p, int bytes, std::uint64_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

// The layout chosen for one leaf before it is written: bit widths, each entry's shared-prefix and
// trailing-pad counts, and whether all of it fits one page.
struct LeafPlan {
  int entry_bytes = 0;
  int record_bits = 0;
  int count_bits = 0;
  std::vector<std::uint32_t> dup;
  std::vector<std::uint32_t> trail;
  std::uint32_t stored = 0;  // key bytes of all entries
  bool fits = false;
};

// count_bits is wide enough for any count up to key_length: a key length of 10 gives 4 bits.
LeafPlan PlanLeaf(const Node& node, std::uint32_t key_length, char pad) {
  LeafPlan plan;
  plan.count_bits = BitWidth(key_length);
  std::uint32_t max_record = 0;
  const std::string* previous = nullptr;
  for (const NodeEntry& e : node.entries) {
    std::uint32_t trail = 0;
    while (trail < key_length && e.key[key_length - 1 - trail] == pad) ++trail;
    std::uint32_t dup = 0;
    if (previous != nullptr) {
      while (dup < key_length - trail && (*previous)[dup] == e.key[dup]) ++dup;
    }
    plan.dup.push_back(dup);
    plan.trail.push_back(trail);
    plan.stored += key_length - dup - trail;
    max_record = std::max(max_record, e.record);
    previous = &e.key;
  }
  // The record field needs at least 1 bit, plus two count fields: a highest record of 1000 (10
  // bits) with key length 10 needs 18 bits, which is 3 bytes.
  const int needed_bits = std::max(BitWidth(max_record), 1) + 2 * plan.count_bits;
  const int needed = (needed_bits + 7) / 8;
  int bytes = node.entry_bytes > 0 ? node.entry_bytes : 3;  // new leaves: 3, as live edits do
  // Keeps the node's former entry size unless it is too small or would leave a record field wider
  // than 32 bits; 8 bytes with count_bits 4 would give 56 bits and so shrinks to `needed`.
  if (bytes < needed || 8 * bytes - 2 * plan.count_bits > 32) bytes = needed;
  plan.entry_bytes = bytes;
  plan.record_bits = 8 * bytes - 2 * plan.count_bits;
  const std::uint64_t used =
      kLeafHeader + static_cast<std::uint64_t>(node.entries.size()) * bytes + plan.stored;
  // A record field over 32 bits is also refused, the same limit ReadNode applies.
  plan.fits = used <= kPageSize && plan.record_bits <= 32;
  return plan;
}

}  // namespace

// 0 gives 0 and 5 gives 3.
int BitWidth(std::uint64_t value) {
  int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// The file must hold at least two pages. Its size is capped so that every page offset fits the
// 32-bit offsets used here, and a partial page at the end is ignored.
CdxFile::CdxFile(std::unique_ptr<platform::SharedFile> file, std::string name)
    : file_(std::move(file)), name_(std::move(name)) {
  size_ = file_->Size();
  if (size_ < 2 * kPageSize) Fail("the file is shorter than its header");
  if (size_ > 0xFFFFFE00u) Fail("the file is too large");
  size_ -= size_ % kPageSize;
  counter_ = LoadBe32(Page(0).data() + 8);
}

void CdxFile::Fail(const std::string& detail) const {
  throw Error("Index '" + name_ + "' is damaged: " + detail + ".");
}

std::vector<std::byte>& CdxFile::Page(std::uint32_t page) {
  // Only page-aligned offsets whose whole page lies within size_ are accepted. Each page is read
  // from the file once and then served from the cache, where WriteBytes also edits it.
  if (page % kPageSize != 0 || static_cast<std::uint64_t>(page) + kPageSize > size_) {
    Fail("page " + std::to_string(page) + " lies outside the file");
  }
  auto it = pages_.find(page);
  if (it != pages_.end()) return it->second;
  std::vector<std::byte> bytes(kPageSize);
  if (file_->ReadAt(page, bytes) < kPageSize)
    Fail("the file ended before page " + std::to_string(page));
  return pages_.emplace(page, std::move(bytes)).first->second;
}

// Splits a span at page boundaries: each step takes the rest of the current page or the remaining
// length, whichever is smaller.
std::vector<std::byte> CdxFile::ReadBytes(std::uint32_t offset, std::uint32_t length) {
  std::vector<std::byte> out;
  out.reserve(length);
  while (length > 0) {
    const std::uint32_t page = offset - offset % kPageSize;
    const std::uint32_t within = offset - page;
    const std::uint32_t n = std::min(length, kPageSize - within);
    const auto& bytes = Page(page);
    out.insert(out.end(), bytes.begin() + within, bytes.begin() + within + n);
    offset += n;
    length -= n;
  }
  return out;
}

void CdxFile::WriteBytes(std::uint32_t offset, const std::byte* bytes, std::uint32_t length) {
  while (length > 0) {
    const std::uint32_t page = offset - offset % kPageSize;
    const std::uint32_t within = offset - page;
    const std::uint32_t n = std::min(length, kPageSize - within);
    // The edit lands only in the cache; the file changes at Commit.
    std::copy(bytes, bytes + n, Page(page).begin() + within);
    dirty_.insert(page);
    offset += n;
    bytes += n;
    length -= n;
  }
}

Node CdxFile::ReadNode(std::uint32_t page, std::uint32_t key_length, char pad) {
  const std::vector<std::byte>& p = Page(page);
  Node node;
  node.page = page;
  node.attributes = LoadLe16(p.data());
  const std::uint32_t count = LoadLe16(p.data() + 2);
  node.left = LoadLe32(p.data() + 4);
  node.right = LoadLe32(p.data() + 8);
  const std::string where = "node " + std::to_string(page);
  // Any attribute value above 7 is treated as damage.
  if (node.attributes > 7) Fail(where + " has unknown attributes");
  if (!node.leaf()) {
    // Checks the entry count before any entry is read, so the reads stay inside the page.
    if (kInteriorHeader + static_cast<std::uint64_t>(count) * (key_length + 8) > kPageSize) {
      Fail(where + " holds more entries than fit");
    }
    const std::byte* e = p.data() + kInteriorHeader;
    for (std::uint32_t i = 0; i < count; ++i, e += key_length + 8) {
      NodeEntry entry;
      entry.key.assign(reinterpret_cast<const char*>(e), key_length);
      // An interior entry is the full key, then the record and the child page, both big-endian.
      entry.record = LoadBe32(e + key_length);
      entry.child = LoadBe32(e + key_length + 4);
      node.entries.push_back(std::move(entry));
    }
    return node;
  }
  const int record_bits = std::to_integer<int>(p[20]);
  const int dup_bits = std::to_integer<int>(p[21]);
  const int trail_bits = std::to_integer<int>(p[22]);
  const int bytes = std::to_integer<int>(p[23]);
  // The widths are checked only when the leaf has entries. They must fit the entry size, with the
  // record at 32 bits at most and each count at 16 bits at most.
  if (count > 0 && (bytes < 1 || bytes > 8 || record_bits + dup_bits + trail_bits > 8 * bytes ||
                    record_bits > 32 || dup_bits > 16 || trail_bits > 16)) {
    Fail(where + " has invalid leaf fields");
  }
  if (kLeafHeader + static_cast<std::uint64_t>(count) * bytes > kPageSize) {
    Fail(where + " holds more entries than fit");
  }
  node.entry_bytes = bytes;
  std::uint32_t end = kPageSize;
  const std::uint32_t floor = kLeafHeader + count * static_cast<std::uint32_t>(bytes);
  std::string previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each packed value holds the record in its low bits, then the shared-prefix count, then the
    // trailing-pad count.
    const std::uint64_t v = LoadLe(p.data() + kLeafHeader + i * bytes, bytes);
    NodeEntry entry;
    entry.record = static_cast<std::uint32_t>(v & ((std::uint64_t{1} << record_bits) - 1));
    const auto dup =
        static_cast<std::uint32_t>((v >> record_bits) & ((std::uint64_t{1} << dup_bits) - 1));
    const auto trail = static_cast<std::uint32_t>((v >> (record_bits + dup_bits)) &
                                                  ((std::uint64_t{1} << trail_bits) - 1));
    // The shared prefix cannot exceed the previous key, so the first entry must have dup 0.
    if (dup + trail > key_length || dup > previous.size()) Fail(where + " has an invalid entry");
    const std::uint32_t stored = key_length - dup - trail;
    // Key bytes are taken from the page's end backward and must not reach into the entry array,
    // which ends at `floor`.
    if (end < floor + stored) Fail(where + " has keys overlapping its entries");
    end -= stored;
    // Rebuilds the key: after "ABD ", dup 2, stored "C" and trail 1 give "ABC ".
    entry.key.assign(previous, 0, dup);
    entry.key.append(reinterpret_cast<const char*>(p.data() + end), stored);
    entry.key.append(trail, pad);
    previous = entry.key;
    node.entries.push_back(std::move(entry));
  }
  return node;
}

bool CdxFile::Fits(const Node& node, std::uint32_t key_length, char pad) {
  if (!node.leaf()) {
    return kInteriorHeader + node.entries.size() * (key_length + 8) <= kPageSize;
  }
  return PlanLeaf(node, key_length, pad).fits;
}

// Returns false without touching the file or the cache when the node does not fit its page.
bool CdxFile::WriteNode(Node& node, std::uint32_t key_length, char pad) {
  std::vector<std::byte> p(kPageSize);
  StoreLe16(p.data(), node.attributes);
  StoreLe16(p.data() + 2, static_cast<std::uint16_t>(node.entries.size()));
  StoreLe32(p.data() + 4, node.left);
  StoreLe32(p.data() + 8, node.right);
  if (!node.leaf()) {
    if (!Fits(node, key_length, pad)) return false;
    std::byte* e = p.data() + kInteriorHeader;
    for (const NodeEntry& entry : node.entries) {
      std::copy_n(reinterpret_cast<const std::byte*>(entry.key.data()), key_length, e);
      StoreBe32(e + key_length, entry.record);
      StoreBe32(e + key_length + 4, entry.child);
      e += key_length + 8;
    }
  } else {
    const LeafPlan plan = PlanLeaf(node, key_length, pad);
    if (!plan.fits) return false;
    const int bytes = plan.entry_bytes;
    // Free space is what neither the header, the entries nor the stored key bytes take.
    const std::uint32_t free = kPageSize - kLeafHeader -
                               static_cast<std::uint32_t>(node.entries.size() * bytes) -
                               plan.stored;
    StoreLe16(p.data() + 12, static_cast<std::uint16_t>(free));
    // The record mask: 12 record bits give 0xFFF.
    StoreLe32(p.data() + 14,
              static_cast<std::uint32_t>((std::uint64_t{1} << plan.record_bits) - 1));
    const auto count_mask = static_cast<std::byte>((1u << plan.count_bits) - 1);
    p[18] = count_mask;
    p[19] = count_mask;
    p[20] = static_cast<std::byte>(plan.record_bits);
    // Both counts use the same width, so both masks come from count_bits.
    p[21] = static_cast<std::byte>(plan.count_bits);
    p[22] = static_cast<std::byte>(plan.count_bits);
    p[23] = static_cast<std::byte>(bytes);
    std::uint32_t end = kPageSize;
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
      const NodeEntry& entry = node.entries[i];
      const std::uint64_t v =
          entry.record | (std::uint64_t{plan.dup[i]} << plan.record_bits) |
          (std::uint64_t{plan.trail[i]} << (plan.record_bits + plan.count_bits));
      StoreLe(p.data() + kLeafHeader + i * bytes, bytes, v);
      const std::uint32_t stored = key_length - plan.dup[i] - plan.trail[i];
      // Keys go from the page's end backward, the layout ReadNode reads.
      end -= stored;
      std::copy_n(reinterpret_cast<const std::byte*>(entry.key.data()) + plan.dup[i], stored,
                  p.data() + end);
    }
    // Stores the chosen size in the node, so a later plan for it starts from that size.
    node.entry_bytes = bytes;
  }
  // The whole page goes through WriteBytes, so it is only cached and marked dirty until Commit.
  WriteBytes(node.page, p.data(), kPageSize);
  return true;
}

std::uint32_t CdxFile::AllocatePage() {
  const std::uint32_t head = LoadLe32(Page(0).data() + 4);
  // A head of 0 or kNoPage means the free list is empty.
  if (head != 0 && head != kNoPage) {
    // The first four bytes of a free page link to the next free page; that link becomes the new
    // head, and the reused page is zeroed.
    const std::uint32_t next = LoadLe32(Page(head).data());
    std::byte bytes[4];
    StoreLe32(bytes, next);
    WriteBytes(4, bytes, 4);
    const std::vector<std::byte> zeros(kPageSize);
    WriteBytes(head, zeros.data(), kPageSize);
    return head;
  }
  // Without a free page the file grows by one page, in the cache only; the file itself grows when
  // Commit writes the page.
  if (size_ + kPageSize > 0xFFFFFE00u) throw Error("Index '" + name_ + "' is full.");
  const auto page = static_cast<std::uint32_t>(size_);
  size_ += kPageSize;
  pages_[page] = std::vector<std::byte>(kPageSize);
  dirty_.insert(page);
  return page;
}

// Puts the page at the front of the free list, stores a head of kNoPage as 0, and clears the page
// apart from its link.
void CdxFile::FreePage(std::uint32_t page) {
  std::uint32_t head = LoadLe32(Page(0).data() + 4);
  if (head == kNoPage) head = 0;
  std::vector<std::byte> bytes(kPageSize);
  StoreLe32(bytes.data(), head);
  WriteBytes(page, bytes.data(), kPageSize);
  std::byte link[4];
  StoreLe32(link, page);
  WriteBytes(4, link, 4);
}

// Unwritten edits are dropped first, and the header is read straight from the file rather than
// from the cache. The cache is cleared and true returned only when the counter or the whole-page
// size differs from the cached ones.
bool CdxFile::Refresh() {
  if (!dirty_.empty()) Discard();
  std::byte header[12];
  if (file_->ReadAt(0, header) < sizeof header) Fail("the file is shorter than its header");
  const std::uint32_t counter = LoadBe32(header + 8);
  std::uint64_t size = file_->Size();
  size -= size % kPageSize;
  const bool moved = counter != counter_ || size != size_;
  if (moved) {
    pages_.clear();
    counter_ = counter;
    size_ = size;
  }
  return moved;
}

void CdxFile::Commit() {
  if (dirty_.empty()) return;
  // A raised counter tells other readers that the file changed.
  ++counter_;
  std::byte counter[4];
  StoreBe32(counter, counter_);
  WriteBytes(8, counter, 4);
  // The header last: another reader that sees the new counter finds every page in place.
  for (const std::uint32_t page : dirty_) {
    if (page != 0) file_->WriteAt(page, pages_.at(page));
  }
  file_->WriteAt(0, pages_.at(0));
  dirty_.clear();
}

// Dropping the dirty pages makes the next Page read them from the file again. Resetting size_ to
// the file's size also forgets pages that were allocated but never written.
void CdxFile::Discard() {
  for (const std::uint32_t page : dirty_) pages_.erase(page);
  dirty_.clear();
  std::uint64_t size = file_->Size();
  size_ = size - size % kPageSize;
}

}  // namespace vel::db::cdx
