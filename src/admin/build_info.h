// The information text answered to the booking server's "adm_info".
#pragma once

#include <string>
#include <string_view>

namespace vel {

// Version, database folder and program folder, inserted unchanged, without escaping.
std::string BuildInfoJson(std::string_view path_setting, std::string_view program_folder);

}  // namespace vel
