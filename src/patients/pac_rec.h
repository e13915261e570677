// pac_rec: one patient of the directory, as read from one record of m1005.
#pragma once

#include <cstdint>
#include <string>

namespace vel {

struct pac_rec {
  std::string uch;         // trimmed
  std::string npol;        // policy number, trimmed
  std::string fiol;        // surname, trimmed and lower-cased
  std::string im;          // first-name initial, upper-cased; empty when the column is empty
  std::string ot;          // patronymic initial, likewise
  std::int32_t kl = 0;     // patient id
  std::uint16_t lpu1 = 0;  // low 16 bits of the column
  std::uint8_t probc = 0;  // low 8 bits of the column
  std::string data_r;      // the column's text, untrimmed

  friend bool operator==(const pac_rec&, const pac_rec&) = default;
};

}  // namespace vel
