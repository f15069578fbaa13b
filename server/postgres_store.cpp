/*
 * Implements the store with SQL prepared on pooled PostgreSQL sessions, and picks between this
 * store and the SQLite one from the form of the database string. Opening runs the migrations first
 * and builds the pool second, because preparing the statements needs the tables to exist. A call
 * then leases a session, runs statements by name with values bound in `$1, $2…` order, and turns
 * failures into an empty, false or Failed answer. Reads that need several statements share one
 * snapshot transaction, while Friends changes go through `Change`, which commits or rolls back.
 * The pool is the one piece of state the methods share.
 */
#include "server/postgres_store.h"

#include <algorithm>
#include <vector>

#include "server/migrations.h"
#include "server/postgres_pool.h"

namespace varnstar {

namespace {

using namespace postgres;

// The pool's connections keep a span over this array and prepare from it again after a reconnect,
// so it needs static storage. The number in an entry is its count of `$n` parameters, and callers
// must pass that many values in the same order. Board ranking is level descending, turns
// ascending, ships descending, then `seq` ascending: `scores_ahead` and `board_places` must agree
// on it, and on leaving out refused pilots, or a pilot's computed rank would differ from the row
// shown. `save_score` compares the same first three columns.
constexpr NamedStatement Statements[] = {
    {"see_pilot",
     "INSERT INTO pilots (key_hash, first_seen, last_seen, present) VALUES ($1, $2, $2, TRUE)"
     " ON CONFLICT (key_hash) DO UPDATE SET last_seen = excluded.last_seen, present = TRUE"
     " WHERE pilots.refused = FALSE RETURNING refused",
     2},
    {"end_presence", "UPDATE pilots SET present = FALSE WHERE key_hash = $1", 1},
    {"find_pilot",
     "SELECT first_seen, last_seen, present::int, refused::int, COALESCE(friend_code, ''), COALESCE(name, '')"
     " FROM pilots WHERE key_hash = $1",
     1},
    // `seq` comes from a sequence, so equal scores keep the order in which
    // they were reached even when several nodes write at once.
    {"save_score",
     "INSERT INTO scores (universe_id, difficulty, key_hash, level, turns, ships, seq)"
     " VALUES ($1, $2, $3, $4, $5, $6, nextval('scores_seq'))"
     " ON CONFLICT (universe_id, difficulty, key_hash) DO UPDATE SET"
     " level = excluded.level, turns = excluded.turns, ships = excluded.ships, seq = excluded.seq"
     " WHERE excluded.level > scores.level OR (excluded.level = scores.level AND"
     " (excluded.turns < scores.turns OR (excluded.turns = scores.turns AND excluded.ships > scores.ships)))",
     6},
    {"own_score",
     "SELECT s.level, s.turns, s.ships, s.seq, COALESCE(p.name, '') FROM scores s"
     " LEFT JOIN pilots p ON p.key_hash = s.key_hash"
     " WHERE s.universe_id = $1 AND s.difficulty = $2 AND s.key_hash = $3 AND NOT COALESCE(p.refused, FALSE)",
     3},
    {"scores_ahead",
     "SELECT COUNT(*) FROM scores WHERE universe_id = $1 AND difficulty = $2 AND (level > $3 OR (level = $3 AND"
     " (turns < $4 OR (turns = $4 AND (ships > $5 OR (ships = $5 AND seq < $6))))))"
     " AND NOT EXISTS (SELECT 1 FROM pilots r WHERE r.key_hash = scores.key_hash AND r.refused)",
     6},
    // A refused pilot's scores stay stored but leave the boards.
    {"board_total",
     "SELECT COUNT(*) FROM scores WHERE universe_id = $1 AND difficulty = $2"
     " AND NOT EXISTS (SELECT 1 FROM pilots r WHERE r.key_hash = scores.key_hash AND r.refused)",
     2},
    {"board_places",
     "SELECT s.key_hash, COALESCE(p.name, ''), s.level, s.turns, s.ships FROM scores s"
     " LEFT JOIN pilots p ON p.key_hash = s.key_hash WHERE s.universe_id = $1 AND s.difficulty = $2"
     " AND NOT COALESCE(p.refused, FALSE)"
     " ORDER BY s.level DESC, s.turns, s.ships DESC, s.seq LIMIT $3 OFFSET $4",
     4},
    {"ping", "SELECT 1", 0},
    // Friends. Every change locks the rows of the pilots it touches, so two
    // nodes changing the same pair take turns.
    {"social_find", "SELECT refused::int, COALESCE(friend_code, '') FROM pilots WHERE key_hash = $1 FOR UPDATE", 1},
    {"social_insert",
     "INSERT INTO pilots (key_hash, first_seen, last_seen, present) VALUES ($1, $2, 0, FALSE)"
     " ON CONFLICT (key_hash) DO NOTHING",
     2},
    {"social_assign", "UPDATE pilots SET friend_code = $1 WHERE key_hash = $2 RETURNING 1", 2},
    {"social_name", "UPDATE pilots SET name = $1 WHERE key_hash = $2 RETURNING 1", 2},
    {"social_by_code", "SELECT key_hash, COALESCE(name, '') FROM pilots WHERE friend_code = $1", 1},
    {"social_lock_pair", "SELECT 1 FROM pilots WHERE key_hash IN ($1, $2) ORDER BY key_hash FOR UPDATE", 2},
    {"social_kind", "SELECT kind FROM links WHERE owner = $1 AND other = $2", 2},
    {"social_accept", "UPDATE links SET kind = 'F' WHERE (owner = $1 AND other = $2) OR (owner = $2 AND other = $1)",
     2},
    {"social_count", "SELECT COUNT(*) FROM links WHERE owner = $1", 1},
    {"social_request", "INSERT INTO links (owner, other, kind) VALUES ($1, $2, 'P'), ($2, $1, 'R')", 2},
    {"social_unlink", "DELETE FROM links WHERE (owner = $1 AND other = $2) OR (owner = $2 AND other = $1)", 2},
    {"social_mail_count", "SELECT COUNT(*) FROM mails WHERE owner = $1", 1},
    {"social_mail",
     "INSERT INTO mails (id, owner, sender_name, map_code)"
     " SELECT $1, $2, COALESCE(name, ''), $3 FROM pilots WHERE key_hash = $4 RETURNING 1",
     4},
    {"social_dismiss", "DELETE FROM mails WHERE id = $1 AND owner = $2", 2},
    {"social_pilot", "SELECT COALESCE(friend_code, ''), COALESCE(name, '') FROM pilots WHERE key_hash = $1", 1},
    {"social_entries",
     "SELECT l.kind, COALESCE(p.friend_code, ''), COALESCE(p.name, ''), p.last_seen FROM links l"
     " JOIN pilots p ON p.key_hash = l.other WHERE l.owner = $1 ORDER BY l.id",
     1},
    {"social_mails", "SELECT id, sender_name, map_code FROM mails WHERE owner = $1 ORDER BY seq", 1},
};

// Parameters are bound as text, so integers travel as decimal strings and the server converts them
// to the column's type.
std::string Number(int64_t value) { return std::to_string(value); }

// Holds no data of its own beyond the pool, so threads may call it at once: a call has a session
// to itself for as long as its lease lives.
class PostgresStore final : public Store {
 public:
  // Throws StoreError when connecting, migrating or preparing fails, so a constructed store has
  // been migrated and has its statements prepared.
  PostgresStore(const std::string& uri, const StoreLimits& limits) {
    {
      // No statements are given here, since they may name tables that the migrations have yet to
      // create. The inner scope closes this session before the pool opens its own.
      Connection setup(uri, {}, TimeoutsOf(limits));
      ApplyMigrations(setup.get());
    }
    // One session per store thread, so a thread normally finds one free without waiting.
    pool_ = std::make_unique<ConnectionPool>(uri, static_cast<int>(limits.threads), Statements, TimeoutsOf(limits));
  }

  // Inserts the pilot or refreshes `last_seen` and presence in one statement, so two nodes seeing
  // a new pilot together cannot collide. A refused pilot's row is left as it was.
  PilotStatus SeePilot(std::string_view keyHash, int64_t nowSeconds) override {
    auto c = pool_->Acquire();
    if (!c) return PilotStatus::Failed;
    Result result = c->Run("see_pilot", {std::string(keyHash), Number(nowSeconds)});
    if (!result.Ok()) return PilotStatus::Failed;
    // No row: the update was skipped because the pilot is refused.
    return result.Rows() > 0 ? PilotStatus::Accepted : PilotStatus::Refused;
  }

  // True means the statement ran, even when no pilot has this key. False covers both a failed
  // statement and no free session.
  bool EndPresence(std::string_view keyHash) override {
    auto c = pool_->Acquire();
    return c && c->Run("end_presence", {std::string(keyHash)}).Ok();
  }

  // Gives nothing both for an unknown pilot and for a store failure; callers cannot tell the two
  // apart.
  std::optional<PilotRecord> FindPilot(std::string_view keyHash) override {
    auto c = pool_->Acquire();
    if (!c) return std::nullopt;
    Result result = c->Run("find_pilot", {std::string(keyHash)});
    if (!result.Ok() || result.Rows() == 0) return std::nullopt;
    // The query casts its booleans to int because PostgreSQL would send them as `t` or `f`, which
    // `Int` cannot parse. A missing code or name arrives as empty text.
    return PilotRecord{std::string(keyHash), result.Int(0, 0), result.Int(0, 1), result.Int(0, 2) != 0,
                       result.Int(0, 3) != 0, result.Text(0, 4), result.Text(0, 5)};
  }

  // The comparison with the stored score happens inside the upsert, so nodes writing together
  // cannot replace a better score with a worse one. With level 5, 100 turns, 3 ships stored, a new
  // 5/90/1 replaces it, while another 5/100/3 changes nothing and keeps the earlier `seq`. True is
  // returned in both cases: it says the statement ran, not that the score was a new best.
  bool SaveScore(std::string_view keyHash, int32_t universeId, int32_t difficulty, const ScoreEntry& score) override {
    auto c = pool_->Acquire();
    return c && c->Run("save_score", {Number(universeId), Number(difficulty), std::string(keyHash), Number(score.level),
                                      Number(score.turns), Number(score.ships)})
                    .Ok();
  }

  std::optional<BoardSlice> ReadBoard(std::string_view keyHash, int32_t universeId, int32_t difficulty,
                                      const BoardWindow& window) override {
    auto c = pool_->Acquire();
    if (!c) return std::nullopt;
    // One snapshot, so the total, the own place and the rows agree.
    if (!c->Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").Ok()) return std::nullopt;
    std::optional<BoardSlice> slice = ReadBoardIn(*c.operator->(), keyHash, universeId, difficulty, window);
    // A failed read is rolled back so that the session goes back to the pool without an open
    // transaction.
    if (!c->Exec(slice ? "COMMIT" : "ROLLBACK").Ok()) return std::nullopt;
    return slice;
  }

  // Makes sure the pilot has a row and a friend code, and can be repeated: a pilot who already has
  // a code keeps it. `newCode` is called with the transaction open and the pilot's row locked, so
  // it should return quickly. If it throws a standard exception, `Change` rolls back and answers
  // Failed.
  SocialOutcome OpenSocialPilot(std::string_view keyHash, int64_t nowSeconds,
                                const std::function<std::string()>& newCode) override {
    return Change([&](Connection& c) {
      const std::string key(keyHash);
      // A row created here gets `last_seen` 0 and is not present, since this call does not count
      // as seeing the pilot. An existing row is left alone.
      if (!c.Run("social_insert", {key, Number(nowSeconds)}).Ok()) return SocialOutcome::Failed;
      // Locks the row until the transaction ends. A second call for the same pilot waits here,
      // then finds the code the first one assigned.
      Result found = c.Run("social_find", {key});
      if (!found.Ok() || found.Rows() != 1) return SocialOutcome::Failed;
      if (found.Int(0, 0) != 0) return SocialOutcome::Refused;
      if (!found.Text(0, 1).empty()) return SocialOutcome::Done;
      // A failed statement ends the transaction, so a taken code is looked
      // for first; a code taken in between by another node fails the change.
      for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string code = newCode();
        Result taken = c.Run("social_by_code", {code});
        if (!taken.Ok()) return SocialOutcome::Failed;
        if (taken.Rows() > 0) continue;
        Result set = c.Run("social_assign", {code, key});
        return set.Ok() && set.Rows() == 1 ? SocialOutcome::Done : SocialOutcome::Failed;
      }
      return SocialOutcome::Failed;
    });
  }

  SocialOutcome SetPilotName(std::string_view keyHash, std::string_view name) override {
    return Change([&](Connection& c) {
      // `RETURNING 1` yields a row for an updated pilot, so an unknown key shows up as zero rows
      // and is reported as Failed.
      Result set = c.Run("social_name", {std::string(name), std::string(keyHash)});
      return set.Ok() && set.Rows() == 1 ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  // Sends a request, or accepts one that the other pilot already sent. A link is stored as two
  // rows, one per owner: P for the sender of a request, R for its receiver, and F on both sides
  // once accepted.
  SocialOutcome AddFriend(std::string_view keyHash, std::string_view code, const SocialLimits& limits) override {
    return Change([&](Connection& c) {
      const std::string key(keyHash);
      std::string other;
      if (!HashByCode(c, code, other)) return SocialOutcome::Failed;
      if (other.empty() || other == key) return SocialOutcome::UnknownCode;
      // Locks both pilots in key order, so A adding B while B adds A cannot deadlock. The kind and
      // the counts must be read after this: under PostgreSQL's default isolation the later
      // statements then see what the first change committed, and the second request becomes an
      // acceptance.
      if (!c.Run("social_lock_pair", {key, other}).Ok()) return SocialOutcome::Failed;
      Result kind = c.Run("social_kind", {key, other});
      if (!kind.Ok()) return SocialOutcome::Failed;
      const std::string k = kind.Rows() > 0 ? kind.Text(0, 0) : std::string();
      // Asking again changes nothing, so a repeated call is harmless.
      if (k == "F" || k == "P") return SocialOutcome::Done;
      // Accepting skips the limit check because both rows exist already and were counted when the
      // request was made.
      if (k == "R") return c.Run("social_accept", {key, other}).Ok() ? SocialOutcome::Done : SocialOutcome::Failed;
      if (!k.empty()) return SocialOutcome::Failed;
      Result mine = c.Run("social_count", {key});
      Result theirs = c.Run("social_count", {other});
      if (!mine.Ok() || !theirs.Ok()) return SocialOutcome::Failed;
      // Open requests count towards the limit as well as friends, on both sides. With `maxEntries`
      // 50, a pilot holding 49 entries may add one more, and at 50 the answer is ListFull.
      if (mine.Int(0, 0) >= limits.maxEntries || theirs.Int(0, 0) >= limits.maxEntries) return SocialOutcome::ListFull;
      return c.Run("social_request", {key, other}).Ok() ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  // Deletes both rows of the link whatever their kind, so it also withdraws or declines a request.
  // An unknown code or a missing link counts as Done.
  SocialOutcome RemoveFriend(std::string_view keyHash, std::string_view code) override {
    return Change([&](Connection& c) {
      std::string other;
      if (!HashByCode(c, code, other)) return SocialOutcome::Failed;
      if (other.empty()) return SocialOutcome::Done;
      return c.Run("social_unlink", {std::string(keyHash), other}).Ok() ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  SocialOutcome SendMail(std::string_view keyHash, std::string_view code, std::string_view mailId,
                         std::string_view mapCode, const SocialLimits& limits) override {
    return Change([&](Connection& c) {
      const std::string key(keyHash);
      std::string other;
      if (!HashByCode(c, code, other)) return SocialOutcome::Failed;
      if (other.empty() || other == key) return SocialOutcome::UnknownCode;
      // Senders to the same inbox take turns on the receiver's row, so the count read below still
      // holds at the insert and the limit is not overshot.
      if (!c.Run("social_lock_pair", {key, other}).Ok()) return SocialOutcome::Failed;
      Result kind = c.Run("social_kind", {key, other});
      if (!kind.Ok()) return SocialOutcome::Failed;
      // A request still open in either direction is not enough.
      if (kind.Rows() == 0 || kind.Text(0, 0) != "F") return SocialOutcome::FriendsOnly;
      Result count = c.Run("social_mail_count", {other});
      if (!count.Ok()) return SocialOutcome::Failed;
      if (count.Int(0, 0) >= limits.maxMails) return SocialOutcome::InboxFull;
      // `other` owns the mail, and `key` only supplies the sender's name. The name is copied into
      // the mail, so a later rename does not alter it. Without a row for the sender nothing is
      // inserted, which ends as Failed.
      Result sent = c.Run("social_mail", {std::string(mailId), other, std::string(mapCode), key});
      return sent.Ok() && sent.Rows() == 1 ? SocialOutcome::Done : SocialOutcome::Failed;
    });
  }

  // The delete also matches the owner, so a pilot cannot remove someone else's mail by its id. A
  // mail that is already gone counts as Done.
  SocialOutcome DismissMail(std::string_view keyHash, std::string_view mailId) override {
    return Change([&](Connection& c) {
      return c.Run("social_dismiss", {std::string(mailId), std::string(keyHash)}).Ok() ? SocialOutcome::Done
                                                                                      : SocialOutcome::Failed;
    });
  }

  // Gives nothing for an unknown pilot as well as for a failure.
  std::optional<SocialRecord> LoadSocial(std::string_view keyHash) override {
    auto lease = pool_->Acquire();
    if (!lease) return std::nullopt;
    Connection& c = *lease.operator->();
    // One snapshot, so the list and the inbox agree.
    if (!c.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").Ok()) return std::nullopt;
    std::optional<SocialRecord> record = LoadSocialIn(c, std::string(keyHash));
    if (!c.Exec(record ? "COMMIT" : "ROLLBACK").Ok()) return std::nullopt;
    return record;
  }

  // Nothing means that nobody has the code or that the store failed; an empty string means the
  // pilot has no name yet.
  std::optional<std::string> FindNameByCode(std::string_view code) override {
    auto lease = pool_->Acquire();
    if (!lease) return std::nullopt;
    Result found = lease->Run("social_by_code", {std::string(code)});
    if (!found.Ok() || found.Rows() == 0) return std::nullopt;
    return found.Text(0, 1);
  }

  // Goes through the pool like other calls, so it may first remake a broken session. It also
  // answers false when no session comes free within the statement timeout.
  bool Reachable() override {
    auto c = pool_->Acquire();
    return c && c->Run("ping", {}).Ok();
  }

 private:
  // One Friends change in a transaction of its own: committed when `body`
  // says Done, rolled back otherwise.
  template <typename Body>
  SocialOutcome Change(Body body) {
    auto lease = pool_->Acquire();
    if (!lease) return SocialOutcome::Failed;
    Connection& c = *lease.operator->();
    if (!c.Exec("BEGIN").Ok()) return SocialOutcome::Failed;
    SocialOutcome outcome = SocialOutcome::Failed;
    try {
      // `body` must not return Done after a failed statement. PostgreSQL accepts COMMIT on an
      // aborted transaction but rolls it back, so the change would be reported as made and be
      // lost.
      outcome = body(c);
    } catch (const std::exception&) {
      outcome = SocialOutcome::Failed;
    }
    // Outcomes such as Refused or ListFull skip the commit and reach the caller unchanged after
    // the rollback. Done with a failed COMMIT becomes Failed.
    if (outcome == SocialOutcome::Done && c.Exec("COMMIT").Ok()) return outcome;
    c.Exec("ROLLBACK");
    return outcome == SocialOutcome::Done ? SocialOutcome::Failed : outcome;
  }

  // The key hash of the pilot who owns `code` (empty: nobody); false when
  // the store failed.
  static bool HashByCode(Connection& c, std::string_view code, std::string& hash) {
    Result found = c.Run("social_by_code", {std::string(code)});
    if (!found.Ok()) return false;
    hash = found.Rows() > 0 ? found.Text(0, 0) : std::string();
    return true;
  }

  static std::optional<SocialRecord> LoadSocialIn(Connection& c, const std::string& key) {
    Result pilot = c.Run("social_pilot", {key});
    if (!pilot.Ok() || pilot.Rows() == 0) return std::nullopt;
    SocialRecord record;
    record.code = pilot.Text(0, 0);
    record.name = pilot.Text(0, 1);
    Result entries = c.Run("social_entries", {key});
    Result mails = c.Run("social_mails", {key});
    if (!entries.Ok() || !mails.Ok()) return std::nullopt;
    for (int row = 0; row < entries.Rows(); ++row) {
      const std::string kind = entries.Text(row, 0);
      // An empty kind is read as a friend.
      record.entries.push_back(SocialEntryRecord{kind.empty() ? 'F' : kind[0], entries.Text(row, 1),
                                                 entries.Text(row, 2), entries.Int(row, 3)});
    }
    for (int row = 0; row < mails.Rows(); ++row) {
      record.mails.push_back(SocialMailRecord{mails.Text(row, 0), mails.Text(row, 1), mails.Text(row, 2)});
    }
    return record;
  }

  static std::optional<BoardSlice> ReadBoardIn(Connection& c, std::string_view keyHash, int32_t universeId,
                                               int32_t difficulty, const BoardWindow& window) {
    BoardSlice slice;
    const std::string universe = Number(universeId);
    // Despite its name, this is the difficulty, the second key of a board; the level reached is
    // `mine.level`.
    const std::string level = Number(difficulty);
    Result total = c.Run("board_total", {universe, level});
    if (!total.Ok() || total.Rows() != 1) return std::nullopt;
    slice.total = static_cast<int32_t>(total.Int(0, 0));

    // Finds no row for a pilot without a score here or for a refused one, and the slice then
    // carries no own place.
    Result own = c.Run("own_score", {universe, level, std::string(keyHash)});
    if (!own.Ok()) return std::nullopt;
    ScoreEntry mine;
    std::string ownName;
    if (own.Rows() > 0) {
      mine = ScoreEntry{static_cast<int32_t>(own.Int(0, 0)), own.Int(0, 1), own.Int(0, 2)};
      ownName = own.Text(0, 4);
      // Counts the scores that rank before the own one, with `seq` settling full ties. Four scores
      // ahead give rank 5.
      Result ahead = c.Run("scores_ahead", {universe, level, Number(mine.level), Number(mine.turns),
                                            Number(mine.ships), own.Text(0, 3)});
      if (!ahead.Ok() || ahead.Rows() != 1) return std::nullopt;
      slice.ownRank = static_cast<int32_t>(ahead.Int(0, 0) + 1);
    }

    // Ranks start at 1. Without an own place, a window around it falls back to the top of the
    // board.
    int64_t first = 1;
    int64_t count = window.top;
    if (window.aroundOwn && slice.ownRank > 0) {
      // The window is cut off at the top and not shifted down. With span 5, rank 20 gives first 15
      // and count 11, ranks 15 to 25; rank 3 gives first 1 and count 8, ranks 1 to 8.
      first = std::max<int64_t>(1, slice.ownRank - window.span);
      count = slice.ownRank + window.span - first + 1;
    }
    Result places = c.Run("board_places", {universe, level, Number(count), Number(first - 1)});
    if (!places.Ok()) return std::nullopt;
    for (int row = 0; row < places.Rows(); ++row) {
      RankedScore place;
      place.rank = static_cast<int32_t>(first + row);
      place.keyHash = places.Text(row, 0);
      place.name = places.Text(row, 1);
      place.score = ScoreEntry{static_cast<int32_t>(places.Int(row, 2)), places.Int(row, 3), places.Int(row, 4)};
      // Copied before the move below empties `place`. An own rank of 0 matches no row.
      if (place.rank == slice.ownRank) slice.own = place;
      slice.places.push_back(std::move(place));
    }
    if (slice.ownRank > 0 && !slice.own) {
      // The own place lies outside the window (a Top 100 read).
      slice.own = RankedScore{slice.ownRank, std::string(keyHash), ownName, mine};
    }
    return slice;
  }

  // Built in the constructor's body and not its initializer list, because the migrations must
  // finish first.
  std::unique_ptr<ConnectionPool> pool_;
};

}  // namespace

// `rfind` with position 0 tests the start of the string without searching further. The match is
// case-sensitive, and libpq's `key=value` form is not recognized.
bool IsPostgresUri(std::string_view db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, const StoreLimits& limits) {
  return std::make_unique<PostgresStore>(uri, limits);
}

// A string without one of the two URI prefixes is taken as a SQLite path, and the limits are not
// passed on in that case.
std::unique_ptr<Store> OpenStore(const std::string& db, const StoreLimits& limits) {
  return IsPostgresUri(db) ? OpenPostgresStore(db, limits) : OpenSqliteStore(db);
}

}  // namespace varnstar
