// The lines that frame every table text sent to the booking server, in one place for the
// table export and for the texts built without a query (a patient's login).
//
//   <table name=NAME>
//   <field>...</field>        written by each text in its own way
//   <data>
//   ...
//   </data>
//   <error>MESSAGE</error>    instead of the data's end, after a failure
//   </table>
//
// Every line ends with CR LF.
#pragma once

#include <string>
#include <string_view>

namespace vel::export_frame {

inline constexpr std::string_view kLineEnd = "\r\n";

inline void OpenTable(std::string& text, std::string_view name) {
  text.append("<table name=").append(name).append(">").append(kLineEnd);
}
inline void OpenData(std::string& text) { text.append("<data>").append(kLineEnd); }
inline void CloseData(std::string& text) { text.append("</data>").append(kLineEnd); }
inline void Error(std::string& text, std::string_view message) {
  text.append("<error>").append(message).append("</error>").append(kLineEnd);
}
inline void CloseTable(std::string& text) { text.append("</table>").append(kLineEnd); }

}  // namespace vel::export_frame
