/*
 * Stores patients as fixed slots that point into one shared text buffer, with the ids in a
 * separate array and a chained hash index on (fiol, npol). Append packs each entry's six texts
 * back to back in the order uch, npol, fiol, data_r, im, ot, and the Slot keeps only their
 * lengths; Text, Npol and Fiol slice that run by adding up the lengths before the wanted part.
 * Nothing becomes visible until Publish builds the index and sets count_; Clear returns everything
 * to an empty directory.
 */
#include "patients/patient_directory.h"

#include <bit>
#include <functional>
#include <limits>

#include "core/error.h"

namespace vel {

// skip is the sum of the lengths stored before the wanted text in this entry's run.
std::string_view PatientDirectory::Text(const Slot& slot, std::size_t skip,
                                        std::size_t length) const {
  return std::string_view(texts_).substr(slot.text + skip, length);
}

std::string_view PatientDirectory::Npol(std::size_t index) const {
  const Slot& s = slots_[index];
  return Text(s, s.uch_length, s.npol_length);
}

std::string_view PatientDirectory::Fiol(std::size_t index) const {
  const Slot& s = slots_[index];
  return Text(s, std::size_t{s.uch_length} + s.npol_length, s.fiol_length);
}

// Numbers are 1-based. next must read the texts in the same order Append wrote them, each starting
// where the previous one ended; any other order would mix up the fields.
pac_rec PatientDirectory::Entry(std::int32_t n) const {
  if (n < 1 || n > count_) throw Error("Patient entry " + std::to_string(n) + " does not exist");
  const auto index = static_cast<std::size_t>(n - 1);
  const Slot& s = slots_[index];
  std::size_t at = 0;
  const auto next = [&](std::size_t length) {
    const std::string_view text = Text(s, at, length);
    at += length;
    return std::string(text);
  };
  pac_rec entry;
  entry.uch = next(s.uch_length);
  entry.npol = next(s.npol_length);
  entry.fiol = next(s.fiol_length);
  entry.data_r = next(s.data_r_length);
  entry.im = next(s.im_length);
  entry.ot = next(s.ot_length);
  entry.kl = kl_[index];
  entry.lpu1 = s.lpu1;
  entry.probc = s.probc;
  return entry;
}

// Scans only kl_, so the first hit is the lowest entry number with that id.
std::optional<pac_rec> PatientDirectory::FirstByKl(std::int32_t kl) const {
  for (std::int32_t i = 0; i < count_; ++i) {
    if (kl_[static_cast<std::size_t>(i)] == kl) return Entry(i + 1);
  }
  return std::nullopt;
}

std::uint64_t PatientDirectory::LoginHash(std::string_view fiol, std::string_view npol) {
  const std::uint64_t a = std::hash<std::string_view>{}(fiol);
  const std::uint64_t b = std::hash<std::string_view>{}(npol);
  return a ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2));
}

std::vector<std::int32_t> PatientDirectory::FindLogin(std::string_view fiol,
                                                      std::string_view npol) const {
  std::vector<std::int32_t> found;
  // count_ stays zero after Clear and during a load, so no chain left from an earlier Publish is
  // followed against a half-built buffer.
  if (count_ == 0 || buckets_.empty()) return found;
  const std::size_t mask = buckets_.size() - 1;
  // Links are entry numbers plus one. Sharing a bucket proves nothing, so each candidate's texts
  // are compared byte for byte.
  for (std::uint32_t link = buckets_[LoginHash(fiol, npol) & mask]; link != 0;
       link = next_[link - 1]) {
    const std::size_t index = link - 1;
    if (Fiol(index) == fiol && Npol(index) == npol) {
      found.push_back(static_cast<std::int32_t>(index + 1));
    }
  }
  return found;
}

void PatientDirectory::Clear() {
  count_ = 0;
  slots_.clear();
  kl_.clear();
  texts_.clear();
  buckets_.clear();
  next_.clear();
}

void PatientDirectory::Append(const pac_rec& entry) {
  for (const std::string* text :
       {&entry.uch, &entry.npol, &entry.fiol, &entry.data_r, &entry.im, &entry.ot}) {
    if (text->size() > kMaxText) throw Error("A patient's text is too long for the directory");
  }
  // Initials are capped at 255 bytes because their lengths are stored in one byte. All checks run
  // before anything is appended, so a refused entry leaves every buffer untouched.
  if (entry.im.size() > 0xFF || entry.ot.size() > 0xFF) {
    throw Error("A patient's initial is too long for the directory");
  }
  const std::size_t added = entry.uch.size() + entry.npol.size() + entry.fiol.size() +
                            entry.data_r.size() + entry.im.size() + entry.ot.size();
  // The buffer offset must fit the slot's 32-bit field, and the entry count must stay below the
  // int32 range that count_ and entry numbers use.
  if (texts_.size() + added > std::numeric_limits<std::uint32_t>::max() ||
      slots_.size() >= std::numeric_limits<std::int32_t>::max() - 1) {
    throw Error("The patient directory is full");
  }
  Slot slot;
  slot.text = static_cast<std::uint32_t>(texts_.size());
  slot.uch_length = static_cast<std::uint16_t>(entry.uch.size());
  slot.npol_length = static_cast<std::uint16_t>(entry.npol.size());
  slot.fiol_length = static_cast<std::uint16_t>(entry.fiol.size());
  slot.data_r_length = static_cast<std::uint16_t>(entry.data_r.size());
  slot.im_length = static_cast<std::uint8_t>(entry.im.size());
  slot.ot_length = static_cast<std::uint8_t>(entry.ot.size());
  slot.lpu1 = entry.lpu1;
  slot.probc = entry.probc;
  texts_.append(entry.uch).append(entry.npol).append(entry.fiol).append(entry.data_r);
  texts_.append(entry.im).append(entry.ot);
  slots_.push_back(slot);
  kl_.push_back(entry.kl);
}

void PatientDirectory::Publish() {
  slots_.shrink_to_fit();
  kl_.shrink_to_fit();
  texts_.shrink_to_fit();
  const std::size_t n = slots_.size();
  // The bucket count is the next power of two at or above 1.5 times the entries, at least 16, so
  // masking works as a modulo. For example, 1000 entries give 1500, which rounds up to 2048.
  buckets_.assign(std::bit_ceil(std::max<std::size_t>(n + n / 2, 16)), 0);
  next_.assign(n, 0);
  const std::size_t mask = buckets_.size() - 1;
  // Linking from the last entry to the first leaves every chain in directory order.
  for (std::size_t i = n; i-- > 0;) {
    std::uint32_t& head = buckets_[LoginHash(Fiol(i), Npol(i)) & mask];
    next_[i] = head;
    head = static_cast<std::uint32_t>(i + 1);
  }
  // Set last, after the index exists, so that a login sees either the full directory or none of
  // it.
  count_ = static_cast<std::int32_t>(n);
}

// Counts capacities rather than sizes, so reserved but unused space is included; Publish asks each
// buffer to shrink first.
std::size_t PatientDirectory::MemoryBytes() const {
  return slots_.capacity() * sizeof(Slot) + kl_.capacity() * sizeof(std::int32_t) +
         texts_.capacity() + buckets_.capacity() * sizeof(std::uint32_t) +
         next_.capacity() * sizeof(std::uint32_t);
}

}  // namespace vel
