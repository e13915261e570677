// The regional formats of every build: the Russian defaults of the clinics' machines.
//
// Short date dd.MM.yyyy, long time H:mm:ss (hour without a leading zero), decimal separator
// ",", logicals True/False. The timestamp text of the status values is the short date, one
// blank and the long time. Fixed here so that every build, on any machine, writes the same.
#pragma once

#include <string>

#include "core/datetime.h"

namespace vel {

std::string ShortDateText(Date date);        // 08.12.2026
std::string LongTimeText(DateTime moment);   // 21:05:07, 9:05:07
std::string TimestampText(DateTime moment);  // 08.12.2026 21:05:07
// The shortest decimal text that reads back as the same number, with "," as separator.
std::string NumberText(double value);
const char* LogicalText(bool value);

}  // namespace vel
