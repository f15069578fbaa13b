#include <openssl/evp.h>
#include <sqlite3.h>

#include <mutex>

#include "server/store.h"

namespace varnstar {

namespace {

constexpr int SchemaVersion = 1;

// One prepared statement, reset after every use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
      throw StoreError(std::string("Store statement failed: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() { return statement_; }
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  void BindText(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindInt(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("Cannot open the store " + path + ": " + message);
    }
    try {
      sqlite3_busy_timeout(db_, 5000);
      // WAL keeps readers and the writer apart; NORMAL syncing in WAL mode
      // still keeps every committed change across a crash of this process.
      Exec("PRAGMA journal_mode=WAL");
      Exec("PRAGMA synchronous=NORMAL");
      Exec("PRAGMA foreign_keys=ON");
      int version = UserVersion();
      if (version > SchemaVersion) throw StoreError("The store " + path + " was written by a newer server");
      Exec("CREATE TABLE IF NOT EXISTS pilots ("
           " key_hash TEXT PRIMARY KEY NOT NULL,"
           " first_seen INTEGER NOT NULL,"
           " last_seen INTEGER NOT NULL,"
           " present INTEGER NOT NULL DEFAULT 0,"
           " refused INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID");
      Exec("PRAGMA user_version=" + std::to_string(SchemaVersion));
      see_ = std::make_unique<Statement>(
          db_,
          "INSERT INTO pilots (key_hash, first_seen, last_seen, present) VALUES (?1, ?2, ?2, 1)"
          " ON CONFLICT (key_hash) DO UPDATE SET last_seen = excluded.last_seen, present = 1 WHERE refused = 0"
          " RETURNING refused");
      end_ = std::make_unique<Statement>(db_, "UPDATE pilots SET present = 0 WHERE key_hash = ?1");
      find_ = std::make_unique<Statement>(
          db_, "SELECT first_seen, last_seen, present, refused FROM pilots WHERE key_hash = ?1");
    } catch (...) {
      see_.reset();
      end_.reset();
      find_.reset();
      sqlite3_close(db_);
      throw;
    }
  }

  ~SqliteStore() override {
    see_.reset();
    end_.reset();
    find_.reset();
    sqlite3_close(db_);
  }

  PilotStatus SeePilot(std::string_view keyHash, int64_t nowSeconds) override {
    std::lock_guard lock(mutex_);
    Statement& s = *see_;
    s.BindText(1, keyHash);
    s.BindInt(2, nowSeconds);
    // A row comes back when the pilot was inserted or refreshed; none when
    // the update was skipped because the pilot is refused.
    int rc = sqlite3_step(s.get());
    PilotStatus status = PilotStatus::Failed;
    if (rc == SQLITE_ROW) {
      status = PilotStatus::Accepted;
      while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      }
    }
    if (rc == SQLITE_DONE && status == PilotStatus::Failed) status = PilotStatus::Refused;
    if (rc != SQLITE_DONE) status = PilotStatus::Failed;
    s.Reset();
    return status;
  }

  bool EndPresence(std::string_view keyHash) override {
    std::lock_guard lock(mutex_);
    Statement& s = *end_;
    s.BindText(1, keyHash);
    bool ok = sqlite3_step(s.get()) == SQLITE_DONE;
    s.Reset();
    return ok;
  }

  std::optional<PilotRecord> FindPilot(std::string_view keyHash) override {
    std::lock_guard lock(mutex_);
    Statement& s = *find_;
    s.BindText(1, keyHash);
    std::optional<PilotRecord> record;
    if (sqlite3_step(s.get()) == SQLITE_ROW) {
      record = PilotRecord{std::string(keyHash), sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1),
                           sqlite3_column_int(s.get(), 2) != 0, sqlite3_column_int(s.get(), 3) != 0};
    }
    s.Reset();
    return record;
  }

 private:
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw StoreError("Store setup failed: " + message);
    }
  }

  int UserVersion() {
    Statement s(db_, "PRAGMA user_version");
    if (sqlite3_step(s.get()) != SQLITE_ROW) throw StoreError("Cannot read the store's version");
    return sqlite3_column_int(s.get(), 0);
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> see_;
  std::unique_ptr<Statement> end_;
  std::unique_ptr<Statement> find_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

std::string PilotKeyHash(std::string_view pilotKey) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(pilotKey.data(), pilotKey.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw StoreError("SHA-256 unavailable");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0xF]);
  }
  return text;
}

}  // namespace varnstar
