#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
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
      PrepareScores();
      see_ = std::make_unique<Statement>(
          db_,
          "INSERT INTO pilots (key_hash, first_seen, last_seen, present) VALUES (?1, ?2, ?2, 1)"
          " ON CONFLICT (key_hash) DO UPDATE SET last_seen = excluded.last_seen, present = 1 WHERE refused = 0"
          " RETURNING refused");
      end_ = std::make_unique<Statement>(db_, "UPDATE pilots SET present = 0 WHERE key_hash = ?1");
      find_ = std::make_unique<Statement>(
          db_, "SELECT first_seen, last_seen, present, refused FROM pilots WHERE key_hash = ?1");
    } catch (...) {
      ReleaseStatements();
      sqlite3_close(db_);
      throw;
    }
  }

  ~SqliteStore() override {
    ReleaseStatements();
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

  bool SaveScore(std::string_view keyHash, int32_t universeId, int32_t difficulty, const ScoreEntry& score) override {
    std::lock_guard lock(mutex_);
    Statement& s = *saveScore_;
    s.BindInt(1, universeId);
    s.BindInt(2, difficulty);
    s.BindText(3, keyHash);
    s.BindInt(4, score.level);
    s.BindInt(5, score.turns);
    s.BindInt(6, score.ships);
    const bool ok = sqlite3_step(s.get()) == SQLITE_DONE;
    s.Reset();
    return ok;
  }

  std::optional<BoardSlice> ReadBoard(std::string_view keyHash, int32_t universeId, int32_t difficulty,
                                      const BoardWindow& window) override {
    std::lock_guard lock(mutex_);
    // One read transaction, so the total, the own place and the rows agree.
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<BoardSlice> slice = ReadBoardLocked(keyHash, universeId, difficulty, window);
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return std::nullopt;
    }
    return slice;
  }

 private:
  void PrepareScores() {
    // One entry per pilot and board; `seq` orders equal scores by when they
    // were reached, so an earlier score keeps its place.
    Exec("CREATE TABLE IF NOT EXISTS scores ("
         " universe_id INTEGER NOT NULL,"
         " difficulty INTEGER NOT NULL,"
         " key_hash TEXT NOT NULL,"
         " level INTEGER NOT NULL,"
         " turns INTEGER NOT NULL,"
         " ships INTEGER NOT NULL,"
         " seq INTEGER NOT NULL,"
         " PRIMARY KEY (universe_id, difficulty, key_hash)) WITHOUT ROWID");
    Exec("CREATE INDEX IF NOT EXISTS scores_by_rank ON scores (universe_id, difficulty, level DESC, turns, ships DESC, seq)");
    Exec("CREATE INDEX IF NOT EXISTS scores_by_seq ON scores (seq)");
    saveScore_ = std::make_unique<Statement>(
        db_,
        "INSERT INTO scores (universe_id, difficulty, key_hash, level, turns, ships, seq)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT IFNULL(MAX(seq), 0) + 1 FROM scores))"
        " ON CONFLICT (universe_id, difficulty, key_hash) DO UPDATE SET"
        " level = excluded.level, turns = excluded.turns, ships = excluded.ships, seq = excluded.seq"
        " WHERE excluded.level > scores.level OR (excluded.level = scores.level AND"
        " (excluded.turns < scores.turns OR (excluded.turns = scores.turns AND excluded.ships > scores.ships)))");
    ownScore_ = std::make_unique<Statement>(
        db_, "SELECT level, turns, ships, seq FROM scores WHERE universe_id = ?1 AND difficulty = ?2 AND key_hash = ?3");
    scoresAhead_ = std::make_unique<Statement>(
        db_,
        "SELECT COUNT(*) FROM scores WHERE universe_id = ?1 AND difficulty = ?2 AND (level > ?3 OR (level = ?3 AND"
        " (turns < ?4 OR (turns = ?4 AND (ships > ?5 OR (ships = ?5 AND seq < ?6))))))");
    boardTotal_ =
        std::make_unique<Statement>(db_, "SELECT COUNT(*) FROM scores WHERE universe_id = ?1 AND difficulty = ?2");
    // Names belong to the pilot record once it keeps one.
    const std::string name = PilotsHaveNames() ? "IFNULL(p.name, '')" : "''";
    boardPlaces_ = std::make_unique<Statement>(
        db_, ("SELECT s.key_hash, " + name + ", s.level, s.turns, s.ships FROM scores s"
              " LEFT JOIN pilots p ON p.key_hash = s.key_hash WHERE s.universe_id = ?1 AND s.difficulty = ?2"
              " ORDER BY s.level DESC, s.turns, s.ships DESC, s.seq LIMIT ?3 OFFSET ?4")
                 .c_str());
  }

  bool PilotsHaveNames() {
    Statement s(db_, "SELECT 1 FROM pragma_table_info('pilots') WHERE name = 'name'");
    return sqlite3_step(s.get()) == SQLITE_ROW;
  }

  std::optional<BoardSlice> ReadBoardLocked(std::string_view keyHash, int32_t universeId, int32_t difficulty,
                                            const BoardWindow& window) {
    BoardSlice slice;
    Statement& total = *boardTotal_;
    total.BindInt(1, universeId);
    total.BindInt(2, difficulty);
    const bool totalRead = sqlite3_step(total.get()) == SQLITE_ROW;
    if (totalRead) slice.total = static_cast<int32_t>(sqlite3_column_int64(total.get(), 0));
    total.Reset();
    if (!totalRead) return std::nullopt;

    Statement& own = *ownScore_;
    own.BindInt(1, universeId);
    own.BindInt(2, difficulty);
    own.BindText(3, keyHash);
    int rc = sqlite3_step(own.get());
    ScoreEntry mine;
    int64_t seq = 0;
    if (rc == SQLITE_ROW) {
      mine = ScoreEntry{sqlite3_column_int(own.get(), 0), sqlite3_column_int64(own.get(), 1),
                        sqlite3_column_int64(own.get(), 2)};
      seq = sqlite3_column_int64(own.get(), 3);
    }
    own.Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::nullopt;
    if (rc == SQLITE_ROW) {
      Statement& ahead = *scoresAhead_;
      ahead.BindInt(1, universeId);
      ahead.BindInt(2, difficulty);
      ahead.BindInt(3, mine.level);
      ahead.BindInt(4, mine.turns);
      ahead.BindInt(5, mine.ships);
      ahead.BindInt(6, seq);
      const bool counted = sqlite3_step(ahead.get()) == SQLITE_ROW;
      if (counted) slice.ownRank = static_cast<int32_t>(sqlite3_column_int64(ahead.get(), 0) + 1);
      ahead.Reset();
      if (!counted) return std::nullopt;
    }

    int64_t first = 1;
    int64_t count = window.top;
    if (window.aroundOwn && slice.ownRank > 0) {
      first = std::max<int64_t>(1, slice.ownRank - window.span);
      count = slice.ownRank + window.span - first + 1;
    }
    Statement& places = *boardPlaces_;
    places.BindInt(1, universeId);
    places.BindInt(2, difficulty);
    places.BindInt(3, count);
    places.BindInt(4, first - 1);
    int32_t rank = static_cast<int32_t>(first);
    while ((rc = sqlite3_step(places.get())) == SQLITE_ROW) {
      RankedScore place;
      place.rank = rank++;
      place.keyHash = ColumnText(places.get(), 0);
      place.name = ColumnText(places.get(), 1);
      place.score = ScoreEntry{sqlite3_column_int(places.get(), 2), sqlite3_column_int64(places.get(), 3),
                               sqlite3_column_int64(places.get(), 4)};
      if (place.rank == slice.ownRank) slice.own = place;
      slice.places.push_back(std::move(place));
    }
    places.Reset();
    if (rc != SQLITE_DONE) return std::nullopt;
    if (slice.ownRank > 0 && !slice.own) {
      // The own place lies outside the window (a Top 100 read).
      slice.own = RankedScore{slice.ownRank, std::string(keyHash), OwnName(keyHash), mine};
    }
    return slice;
  }

  std::string OwnName(std::string_view keyHash) {
    if (!PilotsHaveNames()) return {};
    Statement s(db_, "SELECT IFNULL(name, '') FROM pilots WHERE key_hash = ?1");
    s.BindText(1, keyHash);
    return sqlite3_step(s.get()) == SQLITE_ROW ? ColumnText(s.get(), 0) : std::string();
  }

  static std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
  }

  void ReleaseStatements() {
    see_.reset();
    end_.reset();
    find_.reset();
    saveScore_.reset();
    ownScore_.reset();
    scoresAhead_.reset();
    boardTotal_.reset();
    boardPlaces_.reset();
  }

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
  std::unique_ptr<Statement> saveScore_;
  std::unique_ptr<Statement> ownScore_;
  std::unique_ptr<Statement> scoresAhead_;
  std::unique_ptr<Statement> boardTotal_;
  std::unique_ptr<Statement> boardPlaces_;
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
