/*
 * Runs one administrator's statement on the clinic database outside the service: the arguments are
 * parsed, the folder comes from --path or the "path" setting, a UTF-8 statement is converted to
 * Windows-1251, and the rows or the changed count are printed in UTF-8.
 */
#include "service/sql_command.h"

#include "core/cp1251.h"
#include "core/error.h"
#include "database/connection.h"
#include "database/query.h"
#include "platform/system.h"
#include "service/command_line.h"

namespace vel {

namespace {

constexpr const char* kUsage = "usage: vel_service sql STATEMENT [--path DIR]\n";

// Whether `text` is well-formed UTF-8 with at least one character beyond ASCII: then it was
// typed on a UTF-8 terminal, not given as Windows-1251 bytes.
bool IsUtf8Beyond7Bit(std::string_view text) {
  bool beyond = false;
  // Walks whole sequences at a time. For example, D0 9F is a two-byte lead followed by a 10xxxxxx
  // byte, so it is accepted. A Windows-1251 byte CF followed by 'a' (61) fails the continuation
  // test, so the text stays as given.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (b >= 0x80) {
      beyond = true;
      // Lead bytes C0 and C1 could only start overlong forms, so two-byte sequences begin at C2;
      // four-byte leads stop at F4.
      if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
        length = 2;
      } else if ((b & 0xF0) == 0xE0) {
        length = 3;
      } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
        length = 4;
      } else {
        return false;
      }
      if (i + length > text.size()) return false;
      for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
      }
    }
    i += length;
  }
  return beyond;
}

}  // namespace

int CommandSql(platform::StatusKey& key, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
  std::string statement;
  std::string path;
  bool have_statement = false;
  bool have_path = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // --path is taken once and needs a value after it. The first other argument is the statement.
    // Anything more, such as a second statement or a repeated or trailing --path, is a usage
    // error.
    if (args[i] == "--path" && i + 1 < args.size() && !have_path) {
      path = args[++i];
      have_path = true;
    } else if (!have_statement && args[i] != "--path") {
      statement = args[i];
      have_statement = true;
    } else {
      err << kUsage;
      return kExitUsage;
    }
  }
  if (!have_statement) {
    err << kUsage;
    return kExitUsage;
  }
  if (!have_path) path = key.ReadString("path");
  if (path.empty()) {
    err << "vel_service: no database folder: the path setting is empty (or give --path DIR)\n";
    return kExitFailure;
  }
  if (IsUtf8Beyond7Bit(statement)) statement = cp1251::FromUtf8(statement);

  const std::unique_ptr<Clock> clock = platform::MakeSystemClock();
  db::Connection connection(*clock);
  connection.SetConnectionString(db::ClinicConnectionString(path));
  db::Query query(connection);
  try {
    query.SetText(statement);
    std::int64_t changed = 0;
    // Run returning false means there is no result set, so only the count of changed records is
    // printed.
    if (!query.Run(changed)) {
      out << changed << "\n";
      return kExitOk;
    }
    std::string text;
    for (int i = 0; i < query.FieldCount(); ++i) {
      if (i > 0) text += '\t';
      text += query.FieldName(i);
    }
    text += '\n';
    for (query.First(); !query.Eof(); query.Next()) {
      for (int i = 0; i < query.FieldCount(); ++i) {
        if (i > 0) text += '\t';
        text += query.FieldText(i);
      }
      text += '\n';
      // Output is flushed after each 1 MiB (1048576 bytes), so a large table is never held whole
      // in the buffer.
      if (text.size() > (1u << 20)) {
        out << cp1251::ToUtf8(text);
        text.clear();
      }
    }
    out << cp1251::ToUtf8(text);
  } catch (const std::exception& e) {
    err << "vel_service: " << cp1251::ToUtf8(e.what()) << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace vel
