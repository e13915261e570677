// `vel_service index TABLE [--path DIR]`: the tag listing of a table's structural index, for
// an administrator checking what the desk program's index holds (and for comparing two
// states of it).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/status_key.h"

namespace vel {

// Prints the listing of TABLE.cdx in the folder of the "path" setting (--path overrides it):
// one header line per tag with its key length, options, order, collation, expressions and
// entry count, then one line per entry (tag, key in hex, record number). Then, for every tag
// the engine cannot keep exact, a line "# read-only: tag NAME: reason". On failure: the
// message on stderr, exit 1.
int CommandIndex(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

}  // namespace vel
