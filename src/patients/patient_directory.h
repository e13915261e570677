// PatientDirectory: the in-memory copy of the clinic's patient list.
//
// Patient logins are answered from it without touching the database, and bookings find
// patients by id in it. It holds whatever m1005 has, compactly: the texts of all entries
// share one buffer, each entry is a small fixed record, and an index on (surname, policy)
// answers a login with exactly the entries, in directory order, that a scan would find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patients/pac_rec.h"

namespace vel {

class PatientDirectory {
 public:
  // Number of valid entries: 0 before the first load, during a load and after a failed one.
  std::int32_t PatientCount() const { return count_; }
  // Entry n, 1 <= n <= PatientCount().
  pac_rec Entry(std::int32_t n) const;
  // The first entry, in directory order, whose kl is `kl`.
  std::optional<pac_rec> FirstByKl(std::int32_t kl) const;
  // The numbers of the entries whose fiol and npol equal the texts byte for byte, in
  // directory order.
  std::vector<std::int32_t> FindLogin(std::string_view fiol, std::string_view npol) const;

  // Loading: Clear, Append each entry in order, then Publish to make them visible.
  void Clear();
  // Fails (and stores nothing) when a text is too long for an entry.
  void Append(const pac_rec& entry);
  void Publish();

  // Bytes held by the directory, for capacity planning and benchmarks.
  std::size_t MemoryBytes() const;

 private:
  // The longest text an entry holds; longer column values fail their record.
  static constexpr std::size_t kMaxText = 0xFFFF;

  struct Slot {
    std::uint32_t text = 0;  // offset of uch, npol, fiol, data_r, im, ot in texts_
    std::uint16_t uch_length = 0;
    std::uint16_t npol_length = 0;
    std::uint16_t fiol_length = 0;
    std::uint16_t data_r_length = 0;
    std::uint16_t lpu1 = 0;
    std::uint8_t im_length = 0;
    std::uint8_t ot_length = 0;
    std::uint8_t probc = 0;
  };

  std::string_view Text(const Slot& slot, std::size_t skip, std::size_t length) const;
  std::string_view Fiol(std::size_t index) const;
  std::string_view Npol(std::size_t index) const;
  static std::uint64_t LoginHash(std::string_view fiol, std::string_view npol);

  std::int32_t count_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::int32_t> kl_;  // apart from the slots: the id scan touches only these
  std::string texts_;
  // Index: bucket heads and per-entry successors, entry numbers + 1 (0 ends a chain).
  std::vector<std::uint32_t> buckets_;
  std::vector<std::uint32_t> next_;
};

}  // namespace vel
