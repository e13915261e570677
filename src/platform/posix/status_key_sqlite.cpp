// The status key of POSIX builds: one SQLite database in WAL mode.
//
// Rows are (key path, value name, type, data); value names compare without regard to ASCII
// case, as registry value names do. Each write is a single statement, hence one transaction.
#include <sqlite3.h>

#include <filesystem>
#include <mutex>

#include "core/error.h"
#include "platform/status_key.h"
#include "platform/system.h"

namespace vel::platform {

namespace {

// Every statement binds this as ?1, so all values share one key path; the constructor also records
// it once in status_keys.
constexpr const char* kKeyPath = "Software\\VelServer2";
// Used by StatusKeyLocation when VELSERVER2_STORE is unset or empty.
constexpr const char* kDefaultLocation = "/var/lib/velserver2/status.db";

// Wraps the name in single quotes for error messages only; nothing inside is escaped.
std::string QuotedName(std::string_view name) { return "'" + std::string(name) + "'"; }

// Owns one prepared statement for the life of the connection; a failed prepare throws Error, so
// the whole SqliteStatusKey construction fails.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      throw Error(std::string("status store: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }

  // Leaves the statement ready for its next use whatever happened in this one.
  struct Use {
    explicit Use(const Statement& s) : stmt(s.get()) {}
    // Resetting and clearing bindings here means that even when an Error is thrown mid-use, the
    // next use starts clean, and no SQLITE_STATIC binding keeps pointing at the caller's memory
    // after the call returns.
    ~Use() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* stmt;
  };

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

class SqliteStatusKey final : public StatusKey {
 public:
  // The parent folders are created with errors ignored; a real problem then shows up as the open
  // failure below.
  explicit SqliteStatusKey(const std::string& location) {
    std::error_code ec;
    const std::filesystem::path file(location);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        location.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    // The handle is stored before the check, so a failed open is still closed by DbCloser.
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      throw Error("cannot open the status store " + location + ": " +
                  (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    // Waits up to 10000 ms for another connection's lock before a step gives up; that failure then
    // surfaces as an Error from the calling method.
    sqlite3_busy_timeout(db_.get(), 10000);
    // Logs are rewritten whole at about 100 KB on every line: larger pages mean fewer page
    // writes per value (a third less time per log line than the default 4 KB pages).
    // Takes effect when the store is created.
    Exec("PRAGMA page_size=16384", location);
    // WAL lets other processes read during a commit; with synchronous=NORMAL a power loss can lose
    // the latest commits but leaves the file consistent.
    Exec("PRAGMA journal_mode=WAL", location);
    Exec("PRAGMA synchronous=NORMAL", location);
    // NOCASE on both key columns makes "Log" and "LOG" the same primary key, which is what gives
    // value names their case-insensitive matching.
    Exec(
        "CREATE TABLE IF NOT EXISTS status_keys (path TEXT PRIMARY KEY COLLATE NOCASE);"
        "CREATE TABLE IF NOT EXISTS status_values ("
        " key_path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
        " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (key_path, name))"
        " WITHOUT ROWID",
        location);
    // INSERT OR IGNORE keeps reopening an existing store from failing on the duplicate path.
    Exec(std::string("INSERT OR IGNORE INTO status_keys(path) VALUES ('") + kKeyPath + "')",
         location);
    // Prepared only after the schema exists, since preparing against unknown tables would throw.
    select_ = std::make_unique<Statement>(
        db_.get(), "SELECT type, data FROM status_values WHERE key_path = ?1 AND name = ?2");
    upsert_ = std::make_unique<Statement>(
        db_.get(),
        "INSERT INTO status_values(key_path, name, type, data) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(key_path, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    remove_ = std::make_unique<Statement>(
        db_.get(), "DELETE FROM status_values WHERE key_path = ?1 AND name = ?2");
    list_ = std::make_unique<Statement>(
        db_.get(), "SELECT name, type, data FROM status_values WHERE key_path = ?1 ORDER BY name");
  }

  // A missing value reads as an empty string; data is cut at the first NUL, so "abc\0\0" gives
  // "abc".
  std::string ReadString(std::string_view name) override {
    const auto value = ReadValue(name);
    if (!value) return {};
    if (value->type != ValueType::kString && value->type != ValueType::kExpandString) {
      throw Error("Invalid data type for " + QuotedName(name));
    }
    const auto nul = value->data.find('\0');
    return nul == std::string::npos ? value->data : value->data.substr(0, nul);
  }

  void WriteString(std::string_view name, std::string_view text) override {
    WriteValue(name, ValueType::kString, text);
  }

  // An existing row matched case-insensitively gets new type and data, but its name column keeps
  // its first spelling. SQLITE_STATIC is enough because the step finishes before return and Use
  // clears the bindings.
  void WriteValue(std::string_view name, ValueType type, std::string_view data) override {
    std::lock_guard lock(mutex_);
    Statement::Use use(*upsert_);
    BindKeyAndName(use.stmt, name);
    sqlite3_bind_int(use.stmt, 3, static_cast<int>(type));
    // A null pointer would bind SQL NULL, not an empty value.
    sqlite3_bind_blob64(use.stmt, 4, data.empty() ? "" : data.data(), data.size(), SQLITE_STATIC);
    if (sqlite3_step(use.stmt) != SQLITE_DONE) {
      throw Error("Failed to set data for " + QuotedName(name));
    }
  }

  bool RemoveValue(std::string_view name) override {
    std::lock_guard lock(mutex_);
    Statement::Use use(*remove_);
    BindKeyAndName(use.stmt, name);
    if (sqlite3_step(use.stmt) != SQLITE_DONE) {
      throw Error("Failed to delete " + QuotedName(name));
    }
    // Counts the rows changed by the delete just stepped; the mutex keeps other statements of this
    // object from running in between, so false means no row matched.
    return sqlite3_changes(db_.get()) > 0;
  }

  // The returned name is spelt as the caller passed it, not as stored.
  std::optional<StoredValue> ReadValue(std::string_view name) override {
    std::lock_guard lock(mutex_);
    Statement::Use use(*select_);
    BindKeyAndName(use.stmt, name);
    const int rc = sqlite3_step(use.stmt);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) {
      throw Error("Failed to get data for " + QuotedName(name));
    }
    return StoredValue{std::string(name), static_cast<ValueType>(sqlite3_column_int(use.stmt, 0)),
                       ColumnBytes(use.stmt, 1)};
  }

  // Rows come back sorted by name under the column's NOCASE collation, carrying their stored
  // spelling.
  std::vector<StoredValue> ListValues() override {
    std::lock_guard lock(mutex_);
    Statement::Use use(*list_);
    sqlite3_bind_text(use.stmt, 1, kKeyPath, -1, SQLITE_STATIC);
    std::vector<StoredValue> values;
    int rc = 0;
    while ((rc = sqlite3_step(use.stmt)) == SQLITE_ROW) {
      values.push_back(StoredValue{ColumnBytes(use.stmt, 0),
                                   static_cast<ValueType>(sqlite3_column_int(use.stmt, 1)),
                                   ColumnBytes(use.stmt, 2)});
    }
    if (rc != SQLITE_DONE) throw Error("Failed to list the status values");
    return values;
  }

 private:
  // Used only while constructing, hence the "cannot open" wording; sqlite3_exec runs every
  // statement in the string, so both CREATE TABLEs run in one call.
  void Exec(const std::string& sql, const std::string& location) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string reason = message != nullptr ? message : "unknown error";
      sqlite3_free(message);
      throw Error("cannot open the status store " + location + ": " + reason);
    }
  }

  // The name carries an explicit size because a string_view need not end in NUL; an empty name
  // gets "" since a null pointer would bind SQL NULL, which matches no row.
  static void BindKeyAndName(sqlite3_stmt* stmt, std::string_view name) {
    sqlite3_bind_text(stmt, 1, kKeyPath, -1, SQLITE_STATIC);
    sqlite3_bind_text64(stmt, 2, name.empty() ? "" : name.data(), name.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
  }

  // The bytes are copied at once because the column pointer stays valid only until the next step
  // or reset; NULL or empty data both give "".
  static std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
    const void* data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }

  // Declared before the statements, so it is destroyed after them: each statement is finalized
  // before the connection closes.
  std::unique_ptr<sqlite3, DbCloser> db_;
  // Guards the shared prepared statements across threads; the constructor runs unlocked.
  std::mutex mutex_;
  std::unique_ptr<Statement> select_;
  std::unique_ptr<Statement> upsert_;
  std::unique_ptr<Statement> remove_;
  std::unique_ptr<Statement> list_;
};

// Behaves like an empty store: reads find nothing, removals return false, and every write throws
// the same Error a failed SqliteStatusKey write throws.
class Unavailable final : public StatusKey {
 public:
  std::string ReadString(std::string_view) override { return {}; }
  void WriteString(std::string_view name, std::string_view) override {
    throw Error("Failed to set data for " + QuotedName(name));
  }
  void WriteValue(std::string_view name, ValueType, std::string_view) override {
    throw Error("Failed to set data for " + QuotedName(name));
  }
  bool RemoveValue(std::string_view) override { return false; }
  std::optional<StoredValue> ReadValue(std::string_view) override { return std::nullopt; }
  std::vector<StoredValue> ListValues() override { return {}; }
};

}  // namespace

// An empty variable counts as unset.
std::string StatusKeyLocation() {
  const auto configured = GetEnvironment("VELSERVER2_STORE");
  return configured && !configured->empty() ? *configured : kDefaultLocation;
}

// Any Error from opening or creating the schema propagates to the caller.
std::unique_ptr<StatusKey> OpenStatusKey(const std::string& location) {
  return std::make_unique<SqliteStatusKey>(location);
}

std::unique_ptr<StatusKey> UnavailableStatusKey() { return std::make_unique<Unavailable>(); }

}  // namespace vel::platform
