/*
 * Builds a patient's login answer from the directory: the table frame with a fixed column list,
 * one TAB-separated line per matching entry, and a log line for no match, one match or several.
 */
#include "patients/patient_login.h"

#include "core/text.h"
#include "publish/export_frame.h"

namespace vel {

std::string LoginPatient(const PatientDirectory& directory, LogWriter& log, Clock& clock,
                         std::string_view surname, std::string_view policy) {
  // Taken before the look-up, so the logged time covers both the search and the building of the
  // answer.
  const DateTime start = clock.Now();
  try {
    std::string answer;
    export_frame::OpenTable(answer, "user");
    // Unlike an export's, the last column name has no ";" and the last value no TAB after it.
    answer.append("<field>kl;fiol;im;ot;npol;uch;lpu1;probc;data_r</field>")
        .append(export_frame::kLineEnd);
    export_frame::OpenData(answer);
    const auto matches = directory.FindLogin(surname, policy);
    for (const std::int32_t n : matches) {
      const pac_rec e = directory.Entry(n);
      answer.append(ToDecimal(e.kl)).append("\t").append(e.fiol).append("\t");
      answer.append(e.im).append("\t").append(e.ot).append("\t").append(e.npol).append("\t");
      answer.append(e.uch).append("\t").append(ToDecimal(e.lpu1)).append("\t");
      answer.append(ToDecimal(e.probc)).append("\t").append(e.data_r);
      answer.append(export_frame::kLineEnd);
    }
    export_frame::CloseData(answer);
    export_frame::CloseTable(answer);
    const std::string who = std::string(surname) + ", " + std::string(policy);
    if (matches.empty()) {
      log.WriteLog("login", "User " + who + " not found");
    } else if (matches.size() == 1) {
      const auto elapsed = AbsMillisecondsBetween(clock.Now(), start);
      log.WriteLog("login", " [" + ToDecimal(elapsed) + "] User " + who + " login ok");
    } else {
      // Several matches log only their count, while the answer still lists every one of them.
      log.WriteLog("login", "Many  user found (" + who + ") + Count:" +
                                ToDecimal(static_cast<std::int64_t>(matches.size())));
    }
    return answer;
  } catch (const std::exception&) {
    return "error user";
  }
}

}  // namespace vel
