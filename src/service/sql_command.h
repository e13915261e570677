// `vel_service sql STATEMENT [--path DIR]`: one statement on the clinic database, for an
// administrator checking the connection or asking why a slot does not show online.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/status_key.h"

namespace vel {

// Runs the statement on the folder of the "path" setting (--path overrides it). A select
// prints its column names on one line and then each row, values as their value texts,
// TAB-separated, in UTF-8; any other statement prints the number of records it changed.
// The statement may be typed in UTF-8 (it is converted to the database's Windows-1251).
// On failure: the engine's message on stderr, exit 1.
int CommandSql(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err);

}  // namespace vel
