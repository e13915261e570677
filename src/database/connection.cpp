/*
 * Parses the connection string and validates it when the connection opens. The provider must be
 * VFPOLEDB or a numbered form of it, and Data Source must name an existing folder, or a .dbc file
 * whose folder is then used. An open connection holds only that resolved folder and a flag; Close
 * or a new connection string clears both. Failures are thrown with the SQL engine's error kind.
 */
#include "database/connection.h"

#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "database/sql/errors.h"
#include "database/sql/lexer.h"
#include "platform/files.h"

namespace vel::db {

namespace {

[[noreturn]] void ConnectionFailure(const std::string& message) {
  throw Error(message, sql::kEngineErrorKind);
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && sql::NameIs(text.substr(text.size() - end.size()), end);
}

// The value of key `name` in "Key=Value;Key=Value" (keys without regard to case or blanks
// around them; a value may be quoted with " or ', a doubled quote standing for one).
std::optional<std::string> Setting(std::string_view text, std::string_view name) {
  // Every pair is read to the end, so a later key of the same name replaces an earlier one.
  std::optional<std::string> found;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t equals = text.find('=', i);
    const std::size_t semicolon = text.find(';', i);
    // A segment with no '=' before its ';' is skipped, and text with no '=' left ends the scan.
    if (equals == std::string_view::npos ||
        (semicolon != std::string_view::npos && semicolon < equals)) {
      if (semicolon == std::string_view::npos) break;
      i = semicolon + 1;
      continue;
    }
    const std::string_view key = Trim(text.substr(i, equals - i));
    std::size_t j = equals + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    std::string value;
    // Inside quotes a ';' does not end the value and a doubled quote stands for one, so
    // Password="a;""b" gives a;"b. Anything after the closing quote up to the next ';' is dropped.
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      const char quote = text[j++];
      while (j < text.size()) {
        if (text[j] == quote) {
          if (j + 1 < text.size() && text[j + 1] == quote) {
            value += quote;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text[j++];
      }
      const std::size_t end = text.find(';', j);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      const std::size_t end = text.find(';', j);
      // An unquoted value runs to the next ';' or the end, trimmed of blanks.
      value = std::string(Trim(text.substr(j, end == std::string_view::npos ? end : end - j)));
      i = end == std::string_view::npos ? text.size() : end + 1;
    }
    if (sql::NameIs(key, name)) found = value;
  }
  return found;
}

bool IsVfpProvider(std::string_view provider) {
  if (sql::NameIs(provider, "VFPOLEDB")) return true;
  // The versioned name, VFPOLEDB.1
  if (provider.size() <= 9 || !sql::NameIs(provider.substr(0, 9), "VFPOLEDB.")) return false;
  // At least one character must follow the dot, and every one must be a digit: "VFPOLEDB." fails
  // the size test above, and "VFPOLEDB.1a" fails here.
  for (char c : provider.substr(9)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// The folder is inserted as given, without quotes.
std::string ClinicConnectionString(std::string_view folder) {
  std::string text = "Provider=VFPOLEDB;Data Source=";
  text.append(folder).append(";Mode=ReadWrite;Password=\"\";Collating Sequence=RUSSIAN");
  return text;
}

Connection::Connection(Clock& clock) : clock_(clock) {}

// Closing first means folder_ never belongs to an earlier string.
void Connection::SetConnectionString(std::string text) {
  Close();
  connection_string_ = std::move(text);
}

void Connection::Open() {
  if (connected_) return;
  const auto provider = Setting(connection_string_, "Provider");
  if (!provider || provider->empty()) {
    ConnectionFailure("Provider VFPOLEDB is required: the connection string names no provider.");
  }
  if (!IsVfpProvider(*provider)) {
    ConnectionFailure("Provider VFPOLEDB is required: the provider '" + *provider +
                      "' is not supported.");
  }
  const auto source = Setting(connection_string_, "Data Source");
  if (!source || source->empty()) {
    ConnectionFailure("Data Source is missing: the connection string names no database folder.");
  }
  std::string folder = *source;
  // This applies only when the path is not a folder. For "data/clinic.DBC", "data" is used if it
  // holds clinic.dbc in any letter case; a name without a separator is looked for in ".".
  if (!platform::DirectoryExists(folder) && EndsWithNoCase(folder, ".dbc")) {
    // A database container names its folder: the tables lie beside it.
    const std::size_t slash = folder.find_last_of(std::string("/\\") + platform::kPathSeparator);
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash);
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (platform::DirectoryExists(parent) && platform::FindFileNoCase(parent, name)) {
      folder = parent;
    }
  }
  // The message quotes Data Source as written, not the parent folder tried.
  if (!platform::DirectoryExists(folder)) {
    ConnectionFailure("Invalid path or file name: the database folder '" + *source +
                      "' does not exist.");
  }
  folder_ = std::move(folder);
  connected_ = true;
}

// Only the flag and folder are reset, so closing twice does no harm.
void Connection::Close() {
  connected_ = false;
  folder_.clear();
}

}  // namespace vel::db
