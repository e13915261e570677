/*
 * Prints the listing of a table's structural index. Arguments are parsed by hand, then the
 * database folder comes from --path or else the "path" setting. The table is opened, its index
 * listed to out, and tags with a recorded problem are reported after the listing.
 */
#include "service/index_command.h"

#include "core/error.h"
#include "database/cdx/indexed_table.h"
#include "database/cdx/listing.h"
#include "service/command_line.h"

namespace vel {

namespace {

constexpr const char* kUsage = "usage: vel_service index TABLE [--path DIR]\n";

}  // namespace

int CommandIndex(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  std::string table_name;
  std::string path;
  bool have_path = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // --path is taken once and only with a value after it: a second --path, a trailing --path or
    // an empty argument falls to usage.
    if (args[i] == "--path" && i + 1 < args.size() && !have_path) {
      path = args[++i];
      have_path = true;
    } else if (table_name.empty() && args[i] != "--path" && !args[i].empty()) {
      table_name = args[i];
    } else {
      err << kUsage;
      return kExitUsage;
    }
  }
  if (table_name.empty()) {
    err << kUsage;
    return kExitUsage;
  }
  if (!have_path) path = key.ReadString("path");
  if (path.empty()) {
    err << "vel_service: no database folder: the path setting is empty (or give --path DIR)\n";
    return kExitFailure;
  }
  try {
    auto table = db::cdx::OpenIndexedTable(path, table_name, false);
    db::cdx::StructuralIndex* index = db::cdx::IndexOf(*table);
    if (index == nullptr) {
      err << "vel_service: table '" << table_name << "' has no structural index\n";
      return kExitFailure;
    }
    db::cdx::WriteListing(*index, table_name, out);
    for (const auto& tag : index->tags()) {
      // Only tags whose problem text is non-empty get a line.
      if (!tag->problem().empty()) {
        out << "# read-only: tag " << tag->name() << ": " << tag->problem() << '\n';
      }
    }
  } catch (const Error& e) {
    err << "vel_service: " << e.what() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace vel
