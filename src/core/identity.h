// The service's identity: fixed in the program, the same on every platform.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/cp1251_literal.h"

namespace vel {

inline constexpr const char* kServiceName = "ZezUvozizo2";
inline const std::string_view kDisplayName = "VelServer2 - Запись через интернет"_cp1251;
inline constexpr std::int32_t kServiceVersion = 602;
inline constexpr const char* kServiceVersionText = "602";

}  // namespace vel
