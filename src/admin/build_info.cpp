/*
 * Builds the adm_info reply by appending the service version, the path setting and the program
 * folder into one flat JSON object.
 */
#include "admin/build_info.h"

#include "core/identity.h"

namespace vel {

std::string BuildInfoJson(std::string_view path_setting, std::string_view program_folder) {
  std::string text = "{\"version\":\"";
  text.append(kServiceVersionText)
      .append("\",\"base\":\"")
      .append(path_setting)
      .append("\",\"path\":\"")
      .append(program_folder)
      .append("\"}");
  return text;
}

}  // namespace vel
