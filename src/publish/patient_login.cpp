/*
 * Answers a login from the in-memory patient directory without touching the database. Every entry
 * matching surname and policy becomes one line under a fixed header of the columns of
 * kPatientSelect. A log line records no match, a single match with the elapsed milliseconds, or
 * several matches with their count.
 */
#include "publish/patient_login.h"

#include "core/text.h"

namespace vel {

std::string LoginPatient(const PatientDirectory& directory, LogWriter& log, Clock& clock,
                         std::string_view surname, std::string_view policy) {
  // Taken before the search so the logged time covers lookup and text building.
  const DateTime start = clock.Now();
  try {
    std::string answer =
        "<table name=user>\r\n<field>kl;fiol;im;ot;npol;uch;lpu1;probc;data_r</field>\r\n"
        "<data>\r\n";
    const auto matches = directory.FindLogin(surname, policy);
    for (const std::int32_t n : matches) {
      const pac_rec e = directory.Entry(n);
      // Values are joined with TABs as stored, without cleaning and with no TAB after the last.
      answer.append(ToDecimal(e.kl)).append("\t").append(e.fiol).append("\t");
      answer.append(e.im).append("\t").append(e.ot).append("\t").append(e.npol).append("\t");
      answer.append(e.uch).append("\t").append(ToDecimal(e.lpu1)).append("\t");
      answer.append(ToDecimal(e.probc)).append("\t").append(e.data_r).append("\r\n");
    }
    answer.append("</data>\r\n</table>\r\n");
    const std::string who = std::string(surname) + ", " + std::string(policy);
    if (matches.empty()) {
      log.WriteLog("login", "User " + who + " not found");
    } else if (matches.size() == 1) {
      const auto elapsed = AbsMillisecondsBetween(clock.Now(), start);
      log.WriteLog("login", " [" + ToDecimal(elapsed) + "] User " + who + " login ok");
    } else {
      log.WriteLog("login", "Many  user found (" + who + ") + Count:" +
                                ToDecimal(static_cast<std::int64_t>(matches.size())));
    }
    return answer;
  } catch (const std::exception&) {
    // Any failure, including one while logging, discards the built answer.
    return "error user";
  }
}

}  // namespace vel
