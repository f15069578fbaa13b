/*
 * Keeps pilots, friend links, mails, scores and room checkpoints in one SQLite database behind the
 * Store interface. The constructor opens the connection, brings the tables up to date and prepares
 * the statements that run often; rarer queries prepare theirs on the spot. Public calls take one
 * mutex and then use the shared connection, while the private helpers expect that lock to be held
 * already. Writes first ask whether the database file is still in place, and friend and mail
 * changes run as a transaction that commits only on success. Pilots are identified by the hex
 * SHA-256 of their key, made at the end.
 */
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "server/store.h"

namespace varnstar {

namespace {

// 2: friend codes and names on the pilots; friend lists and inboxes.
constexpr int SchemaVersion = 2;
// Below this much free space on the store's disk the node reports itself
// unhealthy, before its writes start failing one by one.
constexpr std::uintmax_t MinFreeBytes = 1024 * 1024;

// One prepared statement, reset after every use.
class Statement {
 public:
  // Throws when the SQL does not compile, so a constructed Statement always holds a usable handle.
  // The persistent flag tells SQLite that the statement may be kept for long and reused.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
      throw StoreError(std::string("Store statement failed: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  // The handle has one owner; a copy would finalize it twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() { return statement_; }
  // Needed between two uses of one statement. The reset also ends the statement's hold on its read
  // or write transaction, and since it leaves bound values in place, they are cleared separately
  // so that the next use cannot inherit them.
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as the
  // result of newCode() may be bound. Parameter indexes start at 1, while the column indexes of
  // the readers below start at 0. A view whose data pointer is null binds SQL NULL.
  void BindText(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindInt(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  // One step: SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(statement_); }
  // SQL NULL becomes an empty string, which is how a pilot without a friend code or name reads.
  // The text ends at its first zero byte. Valid only after a step that returned SQLITE_ROW.
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  }
  int64_t Int(int column) { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Owns the connection and the cached statements built on it. The statements must be finalized
// before the connection closes, on the failed constructor path as well as in the destructor.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
    // once; mutex_ sees to that.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // A failed open usually still yields a handle, which carries the message and has to be
      // closed. It is null only when SQLite could not allocate one, and closing null does nothing.
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("Cannot open the store " + path + ": " + message);
    }
    try {
      // Waits up to five seconds for a lock held by another connection before a statement gives up
      // with SQLITE_BUSY.
      sqlite3_busy_timeout(db_, 5000);
      // WAL keeps readers and the writer apart; NORMAL syncing in WAL mode
      // still keeps every committed change across a crash of this process.
      Exec("PRAGMA journal_mode=WAL");
      Exec("PRAGMA synchronous=NORMAL");
      Exec("PRAGMA foreign_keys=ON");
      // A new database file reports version 0, so it takes the same upgrade path as an old one.
      // The check comes before the tables are touched, so a newer layout is not altered.
      int version = UserVersion();
      if (version > SchemaVersion) throw StoreError("The store " + path + " was written by a newer server");
      // Created without the friend code and name columns on purpose: the step for versions below 2
      // adds them to new and old files alike. Adding them here too would make that ALTER TABLE
      // fail on a new file with a duplicate column.
      Exec("CREATE TABLE IF NOT EXISTS pilots ("
           " key_hash TEXT PRIMARY KEY NOT NULL,"
           " first_seen INTEGER NOT NULL,"
           " last_seen INTEGER NOT NULL,"
           " present INTEGER NOT NULL DEFAULT 0,"
           " refused INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID");
      if (version < 2) {
        // Both columns arrive in one transaction, so a failure between them cannot leave a table
        // with only one.
        Exec("BEGIN IMMEDIATE");
        Exec("ALTER TABLE pilots ADD COLUMN friend_code TEXT");
        Exec("ALTER TABLE pilots ADD COLUMN name TEXT");
        Exec("COMMIT");
      }
      // Pilots without a code hold NULL, and SQLite lets a unique index contain many NULLs, so
      // only real codes have to differ. OpenSocialPilot relies on this index to detect a code that
      // is taken.
      Exec("CREATE UNIQUE INDEX IF NOT EXISTS pilots_by_code ON pilots (friend_code)");
      // A friendship is two rows, one for each pilot's list; the row id keeps
      // the order in which entries came.
      Exec("CREATE TABLE IF NOT EXISTS links ("
           " id INTEGER PRIMARY KEY,"
           " owner TEXT NOT NULL,"
           " other TEXT NOT NULL,"
           " kind TEXT NOT NULL,"
           " UNIQUE (owner, other))");
      // SQLite gives a new row a `seq` above the largest one present, so sorting by it lists an
      // inbox in order of arrival.
      Exec("CREATE TABLE IF NOT EXISTS mails ("
           " seq INTEGER PRIMARY KEY,"
           " id TEXT NOT NULL UNIQUE,"
           " owner TEXT NOT NULL,"
           " sender_name TEXT NOT NULL,"
           " map_code TEXT NOT NULL)");
      Exec("CREATE INDEX IF NOT EXISTS mails_by_owner ON mails (owner, seq)");
      // Older servers never read this table, so it needs no new version.
      Exec("CREATE TABLE IF NOT EXISTS room_checkpoints ("
           " code TEXT PRIMARY KEY NOT NULL,"
           " body TEXT NOT NULL) WITHOUT ROWID");
      // One row the health check rewrites, to know that a write still lands.
      Exec("CREATE TABLE IF NOT EXISTS health (id INTEGER PRIMARY KEY, checked_at INTEGER NOT NULL)");
      Exec("PRAGMA user_version=" + std::to_string(SchemaVersion));
      // Has to follow the column upgrade: it looks at the columns of pilots to choose the SQL of
      // the board query.
      PrepareScores();
      // ?2 fills both times of a new pilot, while a known pilot keeps first_seen and gets only
      // last_seen and present refreshed. For a refused pilot the WHERE skips the update, and then
      // RETURNING yields no row.
      see_ = std::make_unique<Statement>(
          db_,
          "INSERT INTO pilots (key_hash, first_seen, last_seen, present) VALUES (?1, ?2, ?2, 1)"
          " ON CONFLICT (key_hash) DO UPDATE SET last_seen = excluded.last_seen, present = 1 WHERE refused = 0"
          " RETURNING refused");
      end_ = std::make_unique<Statement>(db_, "UPDATE pilots SET present = 0 WHERE key_hash = ?1");
      find_ = std::make_unique<Statement>(
          db_, "SELECT first_seen, last_seen, present, refused, friend_code, name FROM pilots WHERE key_hash = ?1");
      healthRead_ = std::make_unique<Statement>(db_, "SELECT count(*) FROM health");
      healthWrite_ = std::make_unique<Statement>(
          db_, "INSERT INTO health (id, checked_at) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET checked_at = excluded.checked_at");
      path_ = path;
    } catch (...) {
      // The destructor does not run when a constructor throws, so the cleanup is repeated here.
      // Statements go first, because sqlite3_close refuses to close a connection that still has
      // some.
      ReleaseStatements();
      sqlite3_close(db_);
      throw;
    }
  }

  ~SqliteStore() override {
    ReleaseStatements();
    sqlite3_close(db_);
  }

  // Records a sign of life from a pilot, creating the row at first sight. The row count of the
  // upsert tells the outcomes apart: a row means Accepted, none means Refused, and an error at
  // either point means Failed.
  PilotStatus SeePilot(std::string_view keyHash, int64_t nowSeconds) override {
    std::lock_guard lock(mutex_);
    if (!Writable()) return PilotStatus::Failed;
    Statement& s = *see_;
    s.BindText(1, keyHash);
    s.BindInt(2, nowSeconds);
    // A row comes back when the pilot was inserted or refreshed; none when
    // the update was skipped because the pilot is refused.
    int rc = sqlite3_step(s.get());
    PilotStatus status = PilotStatus::Failed;
    if (rc == SQLITE_ROW) {
      status = PilotStatus::Accepted;
      // Steps on to SQLITE_DONE, because outside a transaction the change is committed as the
      // statement finishes. An error at that point turns Accepted back into Failed below.
      while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      }
    }
    if (rc == SQLITE_DONE && status == PilotStatus::Failed) status = PilotStatus::Refused;
    if (rc != SQLITE_DONE) status = PilotStatus::Failed;
    s.Reset();
    return status;
  }

  // True means that the statement ran, not that a pilot was found: an unknown key updates no row
  // and still succeeds.
  bool EndPresence(std::string_view keyHash) override {
    std::lock_guard lock(mutex_);
    if (!Writable()) return false;
    Statement& s = *end_;
    s.BindText(1, keyHash);
    bool ok = sqlite3_step(s.get()) == SQLITE_DONE;
    s.Reset();
    return ok;
  }

  // An unknown key and a failed read both give an empty result. The columns are read by position,
  // so the order of the SELECT in find_ and of the fields here must change together.
  std::optional<PilotRecord> FindPilot(std::string_view keyHash) override {
    std::lock_guard lock(mutex_);
    Statement& s = *find_;
    s.BindText(1, keyHash);
    std::optional<PilotRecord> record;
    if (sqlite3_step(s.get()) == SQLITE_ROW) {
      record = PilotRecord{std::string(keyHash), sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1),
                           sqlite3_column_int(s.get(), 2) != 0, sqlite3_column_int(s.get(), 3) != 0, s.Text(4),
                           s.Text(5)};
    }
    s.Reset();
    return record;
  }

  // Makes sure that the pilot has a row and a friend code. Calling it again for a pilot who has a
  // code changes nothing and answers Done; a refused pilot gets neither.
  SocialOutcome OpenSocialPilot(std::string_view keyHash, int64_t nowSeconds,
                                const std::function<std::string()>& newCode) override {
    return Change([&] {
      Statement find(db_, "SELECT refused, friend_code FROM pilots WHERE key_hash = ?1");
      find.BindText(1, keyHash);
      int rc = find.Step();
      if (rc == SQLITE_ROW) {
        if (find.Int(0) != 0) return SocialOutcome::Refused;
        if (!find.Text(1).empty()) return SocialOutcome::Done;
      } else if (rc == SQLITE_DONE) {
        // last_seen 0 and present 0 keep a pilot who has only come through Friends from looking
        // online; SeePilot fills them in later.
        Statement insert(db_, "INSERT INTO pilots (key_hash, first_seen, last_seen, present) VALUES (?1, ?2, 0, 0)");
        insert.BindText(1, keyHash);
        insert.BindInt(2, nowSeconds);
        if (insert.Step() != SQLITE_DONE) return SocialOutcome::Failed;
      } else {
        return SocialOutcome::Failed;
      }
      // A code already taken fails the unique index; draw again.
      Statement assign(db_, "UPDATE pilots SET friend_code = ?1 WHERE key_hash = ?2");
      // A constraint error undoes just the one UPDATE and leaves the transaction open, so another
      // draw can follow. After 32 taken codes it answers Failed, and the rollback also removes a
      // pilot row inserted above.
      for (int attempt = 0; attempt < 32; ++attempt) {
        assign.Reset();
        assign.BindText(1, newCode());
        assign.BindText(2, keyHash);
        rc = assign.Step();
        if (rc == SQLITE_DONE) return SocialOutcome::Done;
        if (rc != SQLITE_CONSTRAINT) return SocialOutcome::Failed;
      }
      return SocialOutcome::Failed;
    });
  }

  SocialOutcome SetPilotName(std::string_view keyHash, std::string_view name) override {
    return Change([&] {
      Statement set(db_, "UPDATE pilots SET name = ?1 WHERE key_hash = ?2");
      set.BindText(1, name);
      set.BindText(2, keyHash);
      if (set.Step() != SQLITE_DONE) return SocialOutcome::Failed;
      // SQLite counts a matched row as changed even when the name is the same, so anything but 1
      // means that the pilot has no row.
      return sqlite3_changes(db_) == 1 ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  // Sends a request, or accepts one that is waiting. When A adds B, A's list gets 'P' and B's list
  // gets 'R'. When B then adds A, B's own row reads 'R' and both rows turn to 'F'.
  SocialOutcome AddFriend(std::string_view keyHash, std::string_view code, const SocialLimits& limits) override {
    return Change([&] {
      std::string other;
      if (!HashByCode(code, other)) return SocialOutcome::Failed;
      if (other.empty() || other == keyHash) return SocialOutcome::UnknownCode;
      const char kind = LinkKind(keyHash, other);
      // Repeating a request or adding an existing friend is a success without a change.
      if (kind == 'F' || kind == 'P') return SocialOutcome::Done;
      if (kind == 'R') {
        // No limit is checked here, since both rows exist already and neither list grows.
        Statement accept(db_,
                         "UPDATE links SET kind = 'F' WHERE (owner = ?1 AND other = ?2) OR (owner = ?2 AND other = ?1)");
        accept.BindText(1, keyHash);
        accept.BindText(2, other);
        return accept.Step() == SQLITE_DONE ? SocialOutcome::Done : SocialOutcome::Failed;
      }
      // A kind outside the three known letters is left untouched.
      if (kind != 0) return SocialOutcome::Failed;
      // Both lists gain a row, so both need room. Open requests count like friends: with a limit
      // of 50, a list of 40 friends and 10 requests is full.
      if (LinkCount(keyHash) >= limits.maxEntries || LinkCount(other) >= limits.maxEntries) {
        return SocialOutcome::ListFull;
      }
      // One statement writes both directions, so a link cannot exist on one list alone.
      Statement insert(db_, "INSERT INTO links (owner, other, kind) VALUES (?1, ?2, 'P'), (?2, ?1, 'R')");
      insert.BindText(1, keyHash);
      insert.BindText(2, other);
      return insert.Step() == SQLITE_DONE ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  // Deletes the link whatever its kind, so the same call ends a friendship, withdraws a request or
  // declines one. An unknown code or a missing link is Done as well. Mails already delivered stay.
  SocialOutcome RemoveFriend(std::string_view keyHash, std::string_view code) override {
    return Change([&] {
      std::string other;
      if (!HashByCode(code, other)) return SocialOutcome::Failed;
      if (other.empty()) return SocialOutcome::Done;
      Statement remove(db_, "DELETE FROM links WHERE (owner = ?1 AND other = ?2) OR (owner = ?2 AND other = ?1)");
      remove.BindText(1, keyHash);
      remove.BindText(2, other);
      return remove.Step() == SQLITE_DONE ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  SocialOutcome SendMail(std::string_view keyHash, std::string_view code, std::string_view mailId,
                         std::string_view mapCode, const SocialLimits& limits) override {
    return Change([&] {
      std::string other;
      if (!HashByCode(code, other)) return SocialOutcome::Failed;
      if (other.empty() || other == keyHash) return SocialOutcome::UnknownCode;
      if (LinkKind(keyHash, other) != 'F') return SocialOutcome::FriendsOnly;
      Statement count(db_, "SELECT count(*) FROM mails WHERE owner = ?1");
      count.BindText(1, other);
      if (count.Step() != SQLITE_ROW) return SocialOutcome::Failed;
      // Counted in the same transaction as the insert, so the inbox cannot pass the limit in
      // between. With a limit of 20, the twentieth mail is stored and the next is turned away.
      if (count.Int(0) >= limits.maxMails) return SocialOutcome::InboxFull;
      // The sender's name is copied into the mail, so a later rename does not change mails already
      // sent. If the sender has no row, the SELECT inserts nothing, which the change count below
      // catches.
      Statement insert(db_,
                       "INSERT INTO mails (id, owner, sender_name, map_code)"
                       " SELECT ?1, ?2, coalesce(name, ''), ?3 FROM pilots WHERE key_hash = ?4");
      insert.BindText(1, mailId);
      insert.BindText(2, other);
      insert.BindText(3, mapCode);
      insert.BindText(4, keyHash);
      if (insert.Step() != SQLITE_DONE) return SocialOutcome::Failed;
      return sqlite3_changes(db_) == 1 ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  SocialOutcome DismissMail(std::string_view keyHash, std::string_view mailId) override {
    return Change([&] {
      // The owner condition keeps a pilot from deleting a mail in another inbox. A mail that is
      // already gone deletes no row and is still Done.
      Statement remove(db_, "DELETE FROM mails WHERE id = ?1 AND owner = ?2");
      remove.BindText(1, mailId);
      remove.BindText(2, keyHash);
      return remove.Step() == SQLITE_DONE ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  // Gathers the pilot's code, name, list and inbox under one lock, so no other call on this store
  // can change them in between. Empty for an unknown pilot and for a failed read; a partly read
  // list is dropped, not returned.
  std::optional<SocialRecord> LoadSocial(std::string_view keyHash) override {
    std::lock_guard lock(mutex_);
    try {
      Statement pilot(db_, "SELECT friend_code, name FROM pilots WHERE key_hash = ?1");
      pilot.BindText(1, keyHash);
      if (pilot.Step() != SQLITE_ROW) return std::nullopt;
      SocialRecord record;
      record.code = pilot.Text(0);
      record.name = pilot.Text(1);
      // The join takes code, name and last_seen from the other pilot's current row, so a rename
      // shows at once on friends' lists. A link whose other pilot has no row is left out.
      Statement entries(db_,
                        "SELECT l.kind, p.friend_code, coalesce(p.name, ''), p.last_seen FROM links l"
                        " JOIN pilots p ON p.key_hash = l.other WHERE l.owner = ?1 ORDER BY l.id");
      entries.BindText(1, keyHash);
      int rc;
      while ((rc = entries.Step()) == SQLITE_ROW) {
        const std::string kind = entries.Text(0);
        record.entries.push_back(
            SocialEntryRecord{kind.empty() ? 'F' : kind[0], entries.Text(1), entries.Text(2), entries.Int(3)});
      }
      if (rc != SQLITE_DONE) return std::nullopt;
      Statement mails(db_, "SELECT id, sender_name, map_code FROM mails WHERE owner = ?1 ORDER BY seq");
      mails.BindText(1, keyHash);
      while ((rc = mails.Step()) == SQLITE_ROW) {
        record.mails.push_back(SocialMailRecord{mails.Text(0), mails.Text(1), mails.Text(2)});
      }
      if (rc != SQLITE_DONE) return std::nullopt;
      return record;
    } catch (const StoreError&) {
      return std::nullopt;
    }
  }

  std::optional<std::string> FindNameByCode(std::string_view code) override {
    std::lock_guard lock(mutex_);
    try {
      Statement find(db_, "SELECT coalesce(name, '') FROM pilots WHERE friend_code = ?1");
      find.BindText(1, code);
      if (find.Step() != SQLITE_ROW) return std::nullopt;
      return find.Text(0);
    } catch (const StoreError&) {
      return std::nullopt;
    }
  }

  // Keeps the pilot's best score for a board. True also when the stored score is better or equal,
  // because the upsert then skips the update and still ends with SQLITE_DONE.
  bool SaveScore(std::string_view keyHash, int32_t universeId, int32_t difficulty, const ScoreEntry& score) override {
    std::lock_guard lock(mutex_);
    if (!Writable()) return false;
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
    // Also run after a failed read, since the transaction must end either way. One left open would
    // make the next BEGIN on this connection fail.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return std::nullopt;
    }
    return slice;
  }

  bool Reachable() override {
    std::lock_guard lock(mutex_);
    if (!Writable()) return false;
    // A disk that is all but full fails the next writes that need a page.
    std::error_code ec;
    // A bare file name has an empty parent path, so the path is made absolute first. `available`
    // is the space an ordinary process may use, which can be less than what is free.
    const std::filesystem::space_info space =
        std::filesystem::space(std::filesystem::absolute(path_, ec).parent_path(), ec);
    if (ec || space.available < MinFreeBytes) return false;
    Statement& read = *healthRead_;
    const bool readOk = read.Step() == SQLITE_ROW;
    read.Reset();
    // Rewrites row 1 each time, so the table does not grow. Reading alone would still succeed on a
    // disk that no longer takes writes.
    Statement& write = *healthWrite_;
    write.BindInt(1, static_cast<int64_t>(std::time(nullptr)));
    const bool writeOk = write.Step() == SQLITE_DONE;
    write.Reset();
    return readOk && writeOk;
  }

 private:
  // False, and from then on always false, once the database file is no
  // longer the file at its path (deleted, or replaced by another): what is
  // written now would be lost with the old file, so nothing is.
  bool Writable() {
    // The answer is latched: putting a file back at the path does not revive this connection's
    // writes. Reads do not ask, so they go on answering from the file that is open.
    if (lost_) return false;
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0) lost_ = true;
    return !lost_;
  }
  // One change in a transaction of its own: committed when `body` says
  // Done, rolled back otherwise, so a refused change leaves nothing behind.
  template <typename Body>
  SocialOutcome Change(Body body) {
    // The mutex is not recursive, so `body` must use the unlocked helpers and never a public
    // method of this class, which would lock again.
    std::lock_guard lock(mutex_);
    if (!Writable()) return SocialOutcome::Failed;
    // IMMEDIATE takes the write lock at the start, so what `body` checks, such as list lengths,
    // cannot be changed by another connection before its write.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return SocialOutcome::Failed;
    SocialOutcome outcome = SocialOutcome::Failed;
    try {
      outcome = body();
    } catch (const StoreError&) {
      outcome = SocialOutcome::Failed;
    }
    // The statements of `body` are local to it and finalized by now, so none is still running at
    // COMMIT. A failed COMMIT falls through to the rollback and is reported as Failed.
    if (outcome == SocialOutcome::Done && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
      return outcome;
    }
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return outcome == SocialOutcome::Done ? SocialOutcome::Failed : outcome;
  }

  // The key hash of the pilot who owns `code` into `hash` (empty: nobody);
  // false when the store failed.
  bool HashByCode(std::string_view code, std::string& hash) {
    Statement find(db_, "SELECT key_hash FROM pilots WHERE friend_code = ?1");
    find.BindText(1, code);
    const int rc = find.Step();
    hash = rc == SQLITE_ROW ? find.Text(0) : std::string();
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

  // The kind of `other` on the owner's list, 0 when absent; throws on failure.
  char LinkKind(std::string_view owner, std::string_view other) {
    Statement find(db_, "SELECT kind FROM links WHERE owner = ?1 AND other = ?2");
    find.BindText(1, owner);
    find.BindText(2, other);
    const int rc = find.Step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) throw StoreError("Store read failed");
    const std::string kind = find.Text(0);
    // An empty kind becomes '?', so that it is not mistaken for 0, an absent link.
    return kind.empty() ? '?' : kind[0];
  }

  int64_t LinkCount(std::string_view owner) {
    Statement count(db_, "SELECT count(*) FROM links WHERE owner = ?1");
    count.BindText(1, owner);
    if (count.Step() != SQLITE_ROW) throw StoreError("Store read failed");
    return count.Int(0);
  }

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
    // Follows the board's ranking: higher level, then fewer turns, more ships and the earlier
    // entry. The upsert, scoresAhead_ and the ORDER BY of boardPlaces_ spell out the same order,
    // so a change to one must reach them all.
    Exec("CREATE INDEX IF NOT EXISTS scores_by_rank ON scores (universe_id, difficulty, level DESC, turns, ships DESC, seq)");
    // Lets the MAX(seq) lookup in the score upsert avoid a scan of the whole table.
    Exec("CREATE INDEX IF NOT EXISTS scores_by_seq ON scores (seq)");
    // Replaces a score only with a strictly better one: level 7 in 40 turns beats level 7 in 45,
    // and level 8 beats both. A tie on all three values keeps the old row with its `seq`, and so
    // its place.
    saveScore_ = std::make_unique<Statement>(
        db_,
        "INSERT INTO scores (universe_id, difficulty, key_hash, level, turns, ships, seq)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT IFNULL(MAX(seq), 0) + 1 FROM scores))"
        " ON CONFLICT (universe_id, difficulty, key_hash) DO UPDATE SET"
        " level = excluded.level, turns = excluded.turns, ships = excluded.ships, seq = excluded.seq"
        " WHERE excluded.level > scores.level OR (excluded.level = scores.level AND"
        " (excluded.turns < scores.turns OR (excluded.turns = scores.turns AND excluded.ships > scores.ships)))");
    // A refused pilot's scores stay stored but leave the boards.
    const std::string listed = " AND NOT EXISTS (SELECT 1 FROM pilots r WHERE r.key_hash = scores.key_hash AND r.refused <> 0)";
    // The shared condition names scores.key_hash, so queries that append it must not give the
    // scores table an alias.
    ownScore_ = std::make_unique<Statement>(
        db_, ("SELECT level, turns, ships, seq FROM scores WHERE universe_id = ?1 AND difficulty = ?2 AND key_hash = ?3" +
              listed).c_str());
    // Counts the listed scores that rank strictly before the given one. The pilot's own row is not
    // counted, as its `seq` is not smaller than itself.
    scoresAhead_ = std::make_unique<Statement>(
        db_,
        (std::string("SELECT COUNT(*) FROM scores WHERE universe_id = ?1 AND difficulty = ?2 AND (level > ?3 OR (level = ?3 AND"
                     " (turns < ?4 OR (turns = ?4 AND (ships > ?5 OR (ships = ?5 AND seq < ?6))))))") +
         listed)
            .c_str());
    boardTotal_ = std::make_unique<Statement>(
        db_, ("SELECT COUNT(*) FROM scores WHERE universe_id = ?1 AND difficulty = ?2" + listed).c_str());
    // Names belong to the pilot record once it keeps one.
    const std::string name = PilotsHaveNames() ? "IFNULL(p.name, '')" : "''";
    // The LEFT JOIN with COALESCE keeps scores whose pilot has no row, just as the NOT EXISTS
    // condition does. The two filters must agree, or the rows would not match the total and the
    // ranks.
    boardPlaces_ = std::make_unique<Statement>(
        db_, ("SELECT s.key_hash, " + name + ", s.level, s.turns, s.ships FROM scores s"
              " LEFT JOIN pilots p ON p.key_hash = s.key_hash WHERE s.universe_id = ?1 AND s.difficulty = ?2"
              " AND COALESCE(p.refused, 0) = 0 ORDER BY s.level DESC, s.turns, s.ships DESC, s.seq LIMIT ?3 OFFSET ?4")
                 .c_str());
  }

  bool PilotsHaveNames() {
    Statement s(db_, "SELECT 1 FROM pragma_table_info('pilots') WHERE name = 'name'");
    return sqlite3_step(s.get()) == SQLITE_ROW;
  }

  // Expects the mutex to be held and ReadBoard's transaction to be open. It reads the total, then
  // the own score and its rank, and last the window of rows, which depends on that rank.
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
    // No row is not an error: the pilot has no listed score on this board, and the rank query is
    // skipped. The values are copied out before Reset, after which the columns can no longer be
    // read.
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
      // With 4 scores ahead, the own rank is 5.
      if (counted) slice.ownRank = static_cast<int32_t>(sqlite3_column_int64(ahead.get(), 0) + 1);
      ahead.Reset();
      if (!counted) return std::nullopt;
    }

    int64_t first = 1;
    int64_t count = window.top;
    // The window is cut off at the top of the board, not shifted down. With a span of 3, rank 10
    // gives first 7 and count 7, so ranks 7 to 13; rank 2 gives first 1 and count 5, so ranks 1 to
    // 5.
    if (window.aroundOwn && slice.ownRank > 0) {
      first = std::max<int64_t>(1, slice.ownRank - window.span);
      count = slice.ownRank + window.span - first + 1;
    }
    Statement& places = *boardPlaces_;
    places.BindInt(1, universeId);
    places.BindInt(2, difficulty);
    places.BindInt(3, count);
    // OFFSET is the number of rows to skip: starting at rank 7 skips 6.
    places.BindInt(4, first - 1);
    int32_t rank = static_cast<int32_t>(first);
    while ((rc = sqlite3_step(places.get())) == SQLITE_ROW) {
      RankedScore place;
      place.rank = rank++;
      place.keyHash = ColumnText(places.get(), 0);
      place.name = ColumnText(places.get(), 1);
      place.score = ScoreEntry{sqlite3_column_int(places.get(), 2), sqlite3_column_int64(places.get(), 3),
                               sqlite3_column_int64(places.get(), 4)};
      // Copied before the move on the next line empties `place`.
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

  // Stores the given rooms and removes the `gone` ones in one transaction, all or nothing. Deletes
  // run after the writes, so a code in both lists ends up removed.
  bool SaveRoomCheckpoints(const std::vector<RoomCheckpointRecord>& rooms,
                           const std::vector<std::string>& gone) override {
    std::lock_guard lock(mutex_);
    if (!Writable()) return false;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    {
      Statement put(db_, "INSERT INTO room_checkpoints (code, body) VALUES (?1, ?2)"
                         " ON CONFLICT (code) DO UPDATE SET body = excluded.body");
      for (const RoomCheckpointRecord& room : rooms) {
        put.BindText(1, room.code);
        put.BindText(2, room.body);
        // Once a step has failed, `ok` keeps later ones from running; the loops only finish
        // binding and resetting, and the rollback follows.
        ok = ok && put.Step() == SQLITE_DONE;
        put.Reset();
      }
      Statement drop(db_, "DELETE FROM room_checkpoints WHERE code = ?1");
      for (const std::string& code : gone) {
        drop.BindText(1, code);
        ok = ok && drop.Step() == SQLITE_DONE;
        drop.Reset();
      }
    }
    // The block above has ended, so both statements are finalized before the transaction is
    // closed.
    ok = ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
  }

  std::optional<std::vector<RoomCheckpointRecord>> LoadRoomCheckpoints() override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT code, body FROM room_checkpoints ORDER BY code");
    std::vector<RoomCheckpointRecord> rooms;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) rooms.push_back({ColumnText(s.get(), 0), ColumnText(s.get(), 1)});
    // An empty result means that the read failed part way; a store without checkpoints gives an
    // empty list instead.
    if (rc != SQLITE_DONE) return std::nullopt;
    return rooms;
  }

  std::string OwnName(std::string_view keyHash) {
    if (!PilotsHaveNames()) return {};
    Statement s(db_, "SELECT IFNULL(name, '') FROM pilots WHERE key_hash = ?1");
    s.BindText(1, keyHash);
    return sqlite3_step(s.get()) == SQLITE_ROW ? ColumnText(s.get(), 0) : std::string();
  }

  // Takes the length from SQLite, so text with zero bytes inside comes back whole, unlike
  // Statement::Text. The byte count is asked for after the text, because fetching the text may
  // convert the value and change its size.
  static std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
  }

  // Members are destroyed only after the destructor's body, which would be too late for
  // sqlite3_close. A newly cached statement has to be added to this list.
  void ReleaseStatements() {
    see_.reset();
    end_.reset();
    find_.reset();
    saveScore_.reset();
    ownScore_.reset();
    scoresAhead_.reset();
    boardTotal_.reset();
    boardPlaces_.reset();
    healthRead_.reset();
    healthWrite_.reset();
  }

  // For setup, where a failure ends the constructor. SQLite allocates the error text, so it is
  // copied into a string before sqlite3_free releases it; freeing null is harmless.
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

  // Guards the connection, the cached statements with their bindings, and lost_.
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
  std::unique_ptr<Statement> healthRead_;
  std::unique_ptr<Statement> healthWrite_;
  std::string path_;
  bool lost_ = false;
};

}  // namespace

// Throws StoreError when the file cannot be opened, was written by a newer server or cannot be set
// up.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

// Gives 64 lowercase hex digits, the form in which the tables hold a key, so the key itself need
// not be stored. Changing the digest or the letter case would cut existing pilots off from their
// rows.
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
    // The high half of the byte comes first: 0xA7 gives hex[10] and hex[7], so "a7".
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0xF]);
  }
  return text;
}

}  // namespace varnstar
