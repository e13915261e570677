// The status store of POSIX builds: one SQLite database in WAL mode.
//
// The service writes all the time (every log line, several values a pass, passes back to
// back), so the store is laid out to spare the disk:
//   status_plain  (key path, name, type, data): every value but the logs;
//   status_lines  (key path, name, seq, data): a log as its pieces in order, so that a line
//                 costs about its own size: the rolling window deletes pieces at the front
//                 (shortening the first one) and a new line is one more row;
//   status_values a view of both with every value whole, for readers such as
//                 `sqlite3 status.db "select name, data from status_values"`.
// The running service gathers its writes in memory and commits them in one transaction at
// most about once a second (a thread does that), and at Flush and close; readers in this
// process see the gathered values at once. Administration writes each call in its own
// transaction. A commit is synchronous (a power cut loses at most the last gathered second)
// and covers whole batches, so a reader in another process sees the old or the new text of
// a value and never part of a batch. A commit that fails (disk full, the write lock held by
// another process) keeps everything gathered and is retried; the store works again once the
// cause is gone. Names compare without regard to ASCII case, as registry value names do.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/error.h"
#include "core/identity.h"
#include "platform/status_store.h"
#include "platform/system.h"

namespace vel::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kKeyPath = "Software\\VelServer2";
constexpr const char* kDefaultLocation = "/var/lib/velserver2/status.db";

// A write reaches the disk this long after it was made, at the latest (plus the commit).
constexpr auto kGatherTime = std::chrono::milliseconds(800);
// How long a commit waits for another process's write lock: the background commit and the
// one at close (so that a stop stays short), and an administration write.
constexpr auto kServiceBusyWait = std::chrono::milliseconds(1000);
constexpr auto kAdministerBusyWait = std::chrono::milliseconds(5000);

std::string QuotedName(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return folded;
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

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

  // One use of the statement; leaves it ready for the next whatever happened.
  class Use {
   public:
    explicit Use(const Statement& s) : stmt_(s.stmt_) {
      sqlite3_bind_text(stmt_, 1, kKeyPath, -1, SQLITE_STATIC);
    }
    ~Use() {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    Use& Bytes(int index, std::string_view bytes) {
      // A null pointer would bind SQL NULL, not an empty value.
      sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                          SQLITE_TRANSIENT);
      return *this;
    }
    Use& Name(std::string_view name) {
      sqlite3_bind_text64(stmt_, 2, name.empty() ? "" : name.data(), name.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
      return *this;
    }
    Use& Int(int index, std::int64_t value) {
      sqlite3_bind_int64(stmt_, index, value);
      return *this;
    }
    int Step() { return sqlite3_step(stmt_); }
    bool Done() { return Step() == SQLITE_DONE; }
    std::int64_t Column(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string ColumnBytes(int column) const {
      const void* data = sqlite3_column_blob(stmt_, column);
      const int size = sqlite3_column_bytes(stmt_, column);
      if (data == nullptr || size <= 0) return {};
      return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

   private:
    sqlite3_stmt* stmt_;
  };

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The statements of one connection; the writer's also change the store.
struct ReadStatements {
  ReadStatements(sqlite3* db, bool lines_table)
      : plain(db, lines_table
                      ? "SELECT type, data FROM status_plain WHERE key_path = ?1 AND name = ?2"
                      : "SELECT type, data FROM status_values WHERE key_path = ?1 AND name = ?2"),
        lines(db, lines_table ? "SELECT seq, data FROM status_lines WHERE key_path = ?1 AND"
                                " name = ?2 ORDER BY seq"
                              : "SELECT 0, x'' WHERE 0 AND ?1 AND ?2"),
        list_plain(db, lines_table
                           ? "SELECT name, type, data FROM status_plain WHERE key_path = ?1"
                           : "SELECT name, type, data FROM status_values WHERE key_path = ?1"),
        list_lines(db, lines_table ? "SELECT name, data FROM status_lines WHERE key_path = ?1"
                                     " ORDER BY name, seq"
                                   : "SELECT '', x'' WHERE 0 AND ?1"),
        begin(db, "BEGIN"),
        end(db, "COMMIT") {}
  Statement plain, lines, list_plain, list_lines, begin, end;
};

struct WriteStatements {
  explicit WriteStatements(sqlite3* db)
      : upsert_plain(db,
                     "INSERT INTO status_plain(key_path, name, type, data) VALUES (?1, ?2, ?3, ?4)"
                     " ON CONFLICT(key_path, name) DO UPDATE SET type = excluded.type,"
                     " data = excluded.data"),
        delete_plain(db, "DELETE FROM status_plain WHERE key_path = ?1 AND name = ?2"),
        delete_lines_below(
            db, "DELETE FROM status_lines WHERE key_path = ?1 AND name = ?2 AND seq < ?3"),
        delete_lines(db, "DELETE FROM status_lines WHERE key_path = ?1 AND name = ?2"),
        put_line(db,
                 "INSERT OR REPLACE INTO status_lines(key_path, name, seq, data)"
                 " VALUES (?1, ?2, ?3, ?4)") {}
  Statement upsert_plain, delete_plain, delete_lines_below, delete_lines, put_line;
};

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS status_keys (path TEXT PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS status_plain ("
    " key_path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (key_path, name)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS status_lines ("
    " key_path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " seq INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (key_path, name, seq))"
    " WITHOUT ROWID;";

// Stores written before logs were kept as pieces hold every value in the table
// status_values; it becomes status_plain.
constexpr const char* kMigrateWholeValues =
    "INSERT INTO status_plain(key_path, name, type, data)"
    " SELECT key_path, name, type, data FROM status_values;"
    "DROP TABLE status_values;";

// The ordered subquery keeps the pieces in order: SQLite does not flatten a subquery with
// ORDER BY into an aggregate.
constexpr const char* kView =
    "CREATE VIEW status_values(key_path, name, type, data) AS"
    " SELECT key_path, name, type, data FROM status_plain"
    " UNION ALL"
    " SELECT n.key_path, n.name, 1, CAST(coalesce((SELECT group_concat(p.data, '') FROM"
    " (SELECT l.data AS data FROM status_lines l WHERE l.key_path = n.key_path"
    " AND l.name = n.name ORDER BY l.seq) p), '') AS BLOB)"
    " FROM (SELECT DISTINCT key_path, name FROM status_lines) n;";

// A log held in memory as the service writes it, with what of it is on disk.
struct LogPieces {
  struct Piece {
    std::int64_t seq;
    std::size_t size;
  };
  std::string name;
  std::string text;  // the whole value
  std::deque<Piece> pieces;
  std::int64_t next_seq = 1;
  // Pieces from this sequence number on are not on disk yet.
  std::int64_t stored_next_seq = 1;
  // False: the disk holds something else under this name (a whole value, or pieces of an
  // older text); the next commit replaces it.
  bool stored = false;
  std::uint64_t generation = 1;
  std::uint64_t stored_generation = 0;
  std::uint64_t id = 0;

  bool Dirty() const { return generation != stored_generation; }

  void Append(std::string_view tail) {
    if (tail.empty()) return;
    pieces.push_back(Piece{next_seq++, tail.size()});
    text.append(tail);
  }

  void Splice(std::size_t offset, std::size_t length, std::string_view tail) {
    ++generation;
    if (offset > text.size() || length > text.size() - offset || offset + length != text.size()) {
      // Not a cut at the front (the text had a NUL): the whole text is replaced.
      std::string kept = offset < text.size() ? text.substr(offset, length) : std::string();
      text.clear();
      pieces.clear();
      Append(kept + std::string(tail));
      return;
    }
    std::size_t cut = offset;
    text.erase(0, cut);
    while (cut > 0) {
      if (pieces.front().size <= cut) {
        cut -= pieces.front().size;
        pieces.pop_front();
      } else {
        pieces.front().size -= cut;
        cut = 0;
      }
    }
    Append(tail);
  }
};

// What one commit writes, taken from memory while the writers wait for nothing.
struct Batch {
  struct Plain {
    std::string key;  // folded name
    std::string name;
    std::optional<StoredValue> value;  // none: removed
    std::uint64_t generation;
  };
  struct Log {
    std::string key;
    std::string name;
    std::uint64_t id;
    std::uint64_t generation;
    bool replace;            // drop whatever the disk holds under the name first
    std::int64_t keep_from;  // pieces below this number go
    std::optional<std::pair<std::int64_t, std::string>> first;  // the shortened first piece
    std::vector<std::pair<std::int64_t, std::string>> added;
    std::int64_t next_seq;
  };
  std::vector<Plain> plain;
  std::vector<Log> logs;
  bool empty() const { return plain.empty() && logs.empty(); }
};

class SqliteStatusStore final : public StatusStore {
 public:
  SqliteStatusStore(const std::string& location, StoreUse use) : location_(location), use_(use) {
    if (use == StoreUse::kRead) {
      OpenForReading();
    } else {
      OpenForWriting();
    }
    if (use == StoreUse::kService) flusher_ = std::thread([this] { FlushInBackground(); });
  }

  ~SqliteStatusStore() override {
    if (use_ == StoreUse::kRead) return;
    {
      std::lock_guard lock(state_mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    closing_ = false;  // the last commit may wait for the lock like any other
    if (!FlushNow(kServiceBusyWait)) {
      ReportErrorEvent(kServiceName,
                       "status store " + location_ +
                           ": the last status values could not be written: " + LastError());
    }
  }

  std::optional<StoredValue> Get(std::string_view name) override {
    {
      std::lock_guard lock(state_mutex_);
      if (const auto value = Gathered(name)) return *value;
    }
    return ReadFromDisk(name);
  }

  bool Put(std::span<const StoredValue> values) override {
    if (use_ == StoreUse::kRead) return false;
    {
      std::lock_guard lock(state_mutex_);
      for (const auto& value : values) {
        const std::string key = Folded(value.name);
        logs_.erase(key);
        plain_[key] = Batch::Plain{key, value.name, value, ++generation_};
      }
      MarkDirty();
    }
    return Settle();
  }

  bool Splice(std::string_view name, std::size_t offset, std::size_t length,
              std::string_view tail) override {
    if (use_ == StoreUse::kRead) return false;
    {
      std::lock_guard lock(state_mutex_);
      LogPieces* log = LoadLog(name);
      if (log == nullptr) return false;
      log->Splice(offset, length, tail);
      MarkDirty();
    }
    return Settle();
  }

  bool Remove(std::string_view name) override {
    if (use_ == StoreUse::kRead) throw Error("Failed to delete " + QuotedName(name));
    const bool existed = Get(name).has_value();
    {
      std::lock_guard lock(state_mutex_);
      const std::string key = Folded(name);
      logs_.erase(key);
      plain_[key] = Batch::Plain{key, std::string(name), std::nullopt, ++generation_};
      MarkDirty();
    }
    if (!Settle()) throw Error("Failed to delete " + QuotedName(name) + ": " + LastError());
    return existed;
  }

  std::vector<StoredValue> List() override {
    std::map<std::string, StoredValue> values;
    {
      std::lock_guard read(read_mutex_);
      InReadTransaction([&] {
        values.clear();
        {
          Statement::Use use(reads_->list_plain);
          int rc = 0;
          while ((rc = use.Step()) == SQLITE_ROW) {
            StoredValue value{use.ColumnBytes(0), static_cast<ValueType>(use.Column(1)),
                              use.ColumnBytes(2)};
            values[Folded(value.name)] = std::move(value);
          }
          if (rc != SQLITE_DONE) return false;
        }
        Statement::Use use(reads_->list_lines);
        int rc = 0;
        while ((rc = use.Step()) == SQLITE_ROW) {
          const std::string name = use.ColumnBytes(0);
          auto& value = values[Folded(name)];
          if (value.name.empty()) value = StoredValue{name, ValueType::kString, {}};
          value.data.append(use.ColumnBytes(1));
        }
        return rc == SQLITE_DONE;
      });
    }
    std::lock_guard lock(state_mutex_);
    for (const auto& [key, pending] : plain_) {
      if (pending.value) {
        values[key] = *pending.value;
      } else {
        values.erase(key);
      }
    }
    for (const auto& [key, log] : logs_) {
      values[key] = StoredValue{log.name, ValueType::kString, log.text};
    }
    std::vector<StoredValue> list;
    list.reserve(values.size());
    for (auto& [key, value] : values) list.push_back(std::move(value));
    return list;
  }

  bool Flush() override { return use_ == StoreUse::kRead || FlushNow(kServiceBusyWait); }

 private:
  // --- opening ---

  void OpenForReading() {
    if (NothingWrittenYet(location_)) {
      // Nothing written yet: an empty key, without creating the file.
      read_db_ = OpenDb(":memory:", SQLITE_OPEN_READWRITE);
      if (sqlite3_exec(read_db_.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail(read_db_.get());
      }
      reads_ = std::make_unique<ReadStatements>(read_db_.get(), true);
      return;
    }
    read_db_ = OpenDb(location_, SQLITE_OPEN_READONLY);
    if (!ReadsWork()) {
      // A read-only folder or file with no shared-memory file beside it: read the file as
      // it is, which is all a store that nothing can write holds.
      read_db_ = OpenDb("file:" + UriPath(location_) + "?immutable=1",
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
      if (!ReadsWork()) Fail(read_db_.get());
    }
    reads_ = std::make_unique<ReadStatements>(read_db_.get(), HasLinesTable(read_db_.get()));
  }

  void OpenForWriting() {
    std::error_code ec;
    const std::filesystem::path file(location_);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    write_db_ = OpenDb(location_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_busy_handler(write_db_.get(), &SqliteStatusStore::WaitForLock, this);
    busy_until_ = SteadyClock::now() + kAdministerBusyWait;
    // Small pages: a commit writes the few pages its rows touch. Takes effect when the store
    // is created.
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA journal_mode=WAL");
    // Each commit is on disk when it returns: with writes gathered they are few.
    Exec("PRAGMA synchronous=FULL");
    if (!HasLinesTable(write_db_.get()) || !HasView(write_db_.get())) {
      Exec("BEGIN IMMEDIATE");
      try {
        Exec(kSchema);
        if (!HasView(write_db_.get())) {
          if (HasTable(write_db_.get(), "status_values")) Exec(kMigrateWholeValues);
          Exec(kView);
        }
        Exec(std::string("INSERT OR IGNORE INTO status_keys(path) VALUES ('") + kKeyPath + "')");
        Exec("COMMIT");
      } catch (...) {
        sqlite3_exec(write_db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
    writes_ = std::make_unique<WriteStatements>(write_db_.get());
    read_db_ = OpenDb(location_, SQLITE_OPEN_READWRITE);
    sqlite3_busy_timeout(read_db_.get(), static_cast<int>(kAdministerBusyWait.count()));
    reads_ = std::make_unique<ReadStatements>(read_db_.get(), true);
  }

  Db OpenDb(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) Fail(raw, rc);
    return db;
  }

  [[noreturn]] void Fail(sqlite3* db, int rc = SQLITE_OK) const {
    throw Error("cannot open the status store " + location_ + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }

  // True when the file is missing and could be created: its nearest existing ancestor is a
  // folder (not a file standing where a folder should be).
  static bool NothingWrittenYet(const std::string& location) {
    std::error_code ec;
    std::filesystem::path path(location);
    if (std::filesystem::exists(path, ec) || ec) return false;
    while (path.has_parent_path() && path.parent_path() != path) {
      path = path.parent_path();
      if (std::filesystem::exists(path, ec)) return std::filesystem::is_directory(path, ec);
      if (ec) return false;
    }
    return true;
  }

  static std::string UriPath(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string uri;
    for (const unsigned char c : path) {
      if (c == '?' || c == '#' || c == '%' || c < 0x21 || c >= 0x7F) {
        uri.push_back('%');
        uri.push_back(kHex[c >> 4]);
        uri.push_back(kHex[c & 15]);
      } else {
        uri.push_back(static_cast<char>(c));
      }
    }
    return uri;
  }

  bool ReadsWork() {
    return sqlite3_exec(read_db_.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
  }

  static bool HasTable(sqlite3* db, const char* name) { return HasObject(db, "table", name); }
  static bool HasLinesTable(sqlite3* db) { return HasTable(db, "status_lines"); }
  static bool HasView(sqlite3* db) { return HasObject(db, "view", "status_values"); }
  static bool HasObject(sqlite3* db, const char* type, const char* name) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2", -1,
                           &raw, nullptr) != SQLITE_OK) {
      throw Error(std::string("status store: ") + sqlite3_errmsg(db));
    }
    sqlite3_bind_text(raw, 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(raw, 2, name, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(raw);
    sqlite3_finalize(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      throw Error(std::string("status store: ") + sqlite3_errstr(rc));
    }
    return rc == SQLITE_ROW;
  }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(write_db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string reason = message != nullptr ? message : "unknown error";
      sqlite3_free(message);
      throw Error("cannot open the status store " + location_ + ": " + reason);
    }
  }

  // --- reading ---

  // The value as this process last wrote it, when it is not on disk yet (or is a log held
  // in memory). Called with state_mutex_ held.
  std::optional<std::optional<StoredValue>> Gathered(std::string_view name) const {
    const std::string key = Folded(name);
    if (const auto it = plain_.find(key); it != plain_.end()) {
      if (!it->second.value) return std::optional<StoredValue>();
      StoredValue value = *it->second.value;
      value.name = std::string(name);
      return std::optional<StoredValue>(std::move(value));
    }
    if (const auto it = logs_.find(key); it != logs_.end()) {
      return std::optional<StoredValue>(
          StoredValue{std::string(name), ValueType::kString, it->second.text});
    }
    return std::nullopt;
  }

  // Runs `read` (which may run again) inside one read transaction, so that it sees one state
  // of the store.
  template <typename Read>
  void InReadTransaction(Read read) {
    bool ok = false;
    {
      Statement::Use begin(reads_->begin);
      ok = begin.Done();
    }
    if (ok) ok = read();
    Statement::Use end(reads_->end);
    const bool ended = end.Done();
    if (!ok || !ended) {
      sqlite3_exec(read_db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw Error(std::string("status store: cannot read ") + location_ + ": " +
                  sqlite3_errmsg(read_db_.get()));
    }
  }

  struct DiskValue {
    std::optional<StoredValue> value;
    std::vector<LogPieces::Piece> pieces;  // when it is kept as pieces
  };

  DiskValue ReadDiskValue(std::string_view name) {
    DiskValue result;
    std::lock_guard read(read_mutex_);
    InReadTransaction([&] {
      result = DiskValue{};
      {
        Statement::Use use(reads_->plain);
        use.Name(name);
        const int rc = use.Step();
        if (rc == SQLITE_ROW) {
          result.value = StoredValue{std::string(name), static_cast<ValueType>(use.Column(0)),
                                     use.ColumnBytes(1)};
          return true;
        }
        if (rc != SQLITE_DONE) return false;
      }
      Statement::Use use(reads_->lines);
      use.Name(name);
      int rc = 0;
      while ((rc = use.Step()) == SQLITE_ROW) {
        if (!result.value) result.value = StoredValue{std::string(name), ValueType::kString, {}};
        const std::string piece = use.ColumnBytes(1);
        result.pieces.push_back(LogPieces::Piece{use.Column(0), piece.size()});
        result.value->data.append(piece);
      }
      return rc == SQLITE_DONE;
    });
    return result;
  }

  std::optional<StoredValue> ReadFromDisk(std::string_view name) {
    return ReadDiskValue(name).value;
  }

  // The log held in memory, read from disk on first use. Called with state_mutex_ held.
  LogPieces* LoadLog(std::string_view name) {
    const std::string key = Folded(name);
    if (const auto it = logs_.find(key); it != logs_.end()) return &it->second;
    LogPieces log;
    log.name = std::string(name);
    log.id = ++generation_;
    if (const auto it = plain_.find(key); it != plain_.end()) {
      if (it->second.value) log.Append(it->second.value->data);
      plain_.erase(it);
    } else {
      const DiskValue disk = ReadDiskValue(name);
      if (disk.value && !disk.pieces.empty()) {
        log.text = disk.value->data;
        log.pieces.assign(disk.pieces.begin(), disk.pieces.end());
        log.next_seq = disk.pieces.back().seq + 1;
        log.stored_next_seq = log.next_seq;
        log.stored = true;
        log.stored_generation = log.generation;
      } else if (disk.value) {
        log.Append(disk.value->data);
      }
    }
    return &logs_.emplace(key, std::move(log)).first->second;
  }

  // --- writing ---

  // Called with state_mutex_ held, after a change.
  void MarkDirty() {
    if (!dirty_since_) dirty_since_ = SteadyClock::now();
    changed_.notify_all();
  }

  // What a write does after it changed memory: administration commits at once (and forgets
  // the write when that fails); the service's writes are committed later.
  bool Settle() {
    if (use_ != StoreUse::kAdminister) return true;
    if (FlushNow(kAdministerBusyWait)) return true;
    std::lock_guard lock(state_mutex_);
    plain_.clear();
    logs_.clear();
    dirty_since_.reset();
    return false;
  }

  Batch TakeBatch() {
    Batch batch;
    for (const auto& [key, pending] : plain_) batch.plain.push_back(pending);
    for (const auto& [key, log] : logs_) {
      if (!log.Dirty()) continue;
      Batch::Log out{key, log.name,     log.id, log.generation, !log.stored,
                     0,   std::nullopt, {},     log.next_seq};
      out.keep_from = log.pieces.empty() ? log.next_seq : log.pieces.front().seq;
      std::size_t position = 0;
      for (const auto& piece : log.pieces) {
        if (piece.seq >= log.stored_next_seq || !log.stored) {
          out.added.emplace_back(piece.seq, log.text.substr(position, piece.size));
        } else if (&piece == &log.pieces.front()) {
          out.first.emplace(piece.seq, log.text.substr(position, piece.size));
        }
        position += piece.size;
      }
      batch.logs.push_back(std::move(out));
    }
    dirty_since_.reset();
    return batch;
  }

  bool Commit(const Batch& batch) {
    auto& w = *writes_;
    if (sqlite3_exec(write_db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
    bool ok = true;
    for (const auto& plain : batch.plain) {
      if (!ok) break;
      if (plain.value) {
        Statement::Use use(w.upsert_plain);
        use.Name(plain.name)
            .Int(3, static_cast<int>(plain.value->type))
            .Bytes(4, plain.value->data);
        ok = use.Done();
      } else {
        Statement::Use use(w.delete_plain);
        ok = use.Name(plain.name).Done();
      }
      if (ok) {
        Statement::Use use(w.delete_lines);
        ok = use.Name(plain.name).Done();
      }
    }
    for (const auto& log : batch.logs) {
      if (!ok) break;
      {
        Statement::Use use(w.delete_plain);
        ok = use.Name(log.name).Done();
      }
      if (ok && log.replace) {
        Statement::Use use(w.delete_lines);
        ok = use.Name(log.name).Done();
      } else if (ok) {
        Statement::Use use(w.delete_lines_below);
        ok = use.Name(log.name).Int(3, log.keep_from).Done();
      }
      if (ok && log.first) {
        Statement::Use use(w.put_line);
        ok = use.Name(log.name).Int(3, log.first->first).Bytes(4, log.first->second).Done();
      }
      for (const auto& [seq, data] : log.added) {
        if (!ok) break;
        Statement::Use use(w.put_line);
        ok = use.Name(log.name).Int(3, seq).Bytes(4, data).Done();
      }
    }
    if (ok) ok = sqlite3_exec(write_db_.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
      last_error_ = sqlite3_errmsg(write_db_.get());
      sqlite3_exec(write_db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return ok;
  }

  // Commits everything gathered in one transaction, waiting at most `busy_wait` for another
  // process's write lock. False (everything still gathered) when that failed.
  bool FlushNow(std::chrono::milliseconds busy_wait) {
    std::lock_guard commit(commit_mutex_);
    Batch batch;
    {
      std::lock_guard lock(state_mutex_);
      batch = TakeBatch();
    }
    if (batch.empty()) return true;
    busy_until_ = SteadyClock::now() + busy_wait;
    const bool ok = Commit(batch);
    std::lock_guard lock(state_mutex_);
    if (!ok) {
      if (!dirty_since_) dirty_since_ = SteadyClock::now();
      return false;
    }
    for (const auto& plain : batch.plain) {
      const auto it = plain_.find(plain.key);
      if (it != plain_.end() && it->second.generation == plain.generation) plain_.erase(it);
    }
    for (const auto& done : batch.logs) {
      const auto it = logs_.find(done.key);
      if (it == logs_.end() || it->second.id != done.id) continue;
      it->second.stored = true;
      it->second.stored_next_seq = std::max(it->second.stored_next_seq, done.next_seq);
      it->second.stored_generation = done.generation;
    }
    return true;
  }

  void FlushInBackground() {
    bool failing = false;
    std::unique_lock lock(state_mutex_);
    while (!closing_) {
      if (!dirty_since_) {
        changed_.wait(lock);
        continue;
      }
      const auto due = *dirty_since_ + kGatherTime;
      if (SteadyClock::now() < due) {
        changed_.wait_until(lock, due);
        continue;
      }
      lock.unlock();
      const bool ok = FlushNow(kServiceBusyWait);
      if (!ok && !failing) {
        ReportErrorEvent(kServiceName,
                         "status store " + location_ +
                             ": cannot write, the values are kept and retried: " + LastError());
      } else if (ok && failing) {
        ReportErrorEvent(kServiceName, "status store " + location_ + ": written again");
      }
      failing = !ok;
      lock.lock();
    }
  }

  std::string LastError() {
    std::lock_guard commit(commit_mutex_);
    return last_error_;
  }

  // SQLite's busy handler: waits for another process's lock until the commit's deadline, and
  // not at all once the store is closing (the last commit then runs on its own deadline).
  static int WaitForLock(void* self, int) {
    auto& store = *static_cast<SqliteStatusStore*>(self);
    if (store.closing_ || SteadyClock::now() >= store.busy_until_) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
  }

  const std::string location_;
  const StoreUse use_;
  Db write_db_;
  Db read_db_;
  std::unique_ptr<WriteStatements> writes_;
  std::unique_ptr<ReadStatements> reads_;
  std::mutex read_mutex_;                 // the reading connection's statements
  std::mutex commit_mutex_;               // one commit at a time (and the writing connection)
  SteadyClock::time_point busy_until_{};  // under commit_mutex_ (or while opening)
  std::string last_error_;                // of the last failed commit; under commit_mutex_

  std::mutex state_mutex_;  // everything below
  std::condition_variable changed_;
  std::map<std::string, Batch::Plain> plain_;
  std::map<std::string, LogPieces> logs_;
  std::uint64_t generation_ = 0;
  std::optional<SteadyClock::time_point> dirty_since_;
  std::atomic<bool> closing_{false};
  std::thread flusher_;
};

}  // namespace

std::string StatusKeyLocation() {
  const auto configured = GetEnvironment("VELSERVER2_STORE");
  return configured && !configured->empty() ? *configured : kDefaultLocation;
}

std::unique_ptr<StatusStore> OpenStatusStore(const std::string& location, StoreUse use) {
  return std::make_unique<SqliteStatusStore>(location, use);
}

}  // namespace vel::platform
