/*
 * Keeps pilots and their scores in PostgreSQL. The constructor migrates the schema and then opens
 * the pool; each public method leases a connection, runs prepared statements and turns a failure
 * into a status, false or an empty optional. Locals are destroyed in reverse order, so results are
 * cleared before the lease gives its connection back. Board reads run several statements inside
 * one transaction.
 */
#include "server/postgres_store.h"

#include <algorithm>
#include <vector>

#include "server/migrations.h"
#include "server/postgres_pool.h"

namespace varnstar {

namespace {

using namespace postgres;

// Parameters are matched by position with the lists given to Run. A score ranks by higher level,
// then fewer turns, then more ships; save_score, scores_ahead, board_places and the index
// scores_by_rank all spell this order out and must change together.
constexpr NamedStatement Statements[] = {
    {"see_pilot",
     "INSERT INTO pilots (key_hash, first_seen, last_seen, present) VALUES ($1, $2, $2, TRUE)"
     " ON CONFLICT (key_hash) DO UPDATE SET last_seen = excluded.last_seen, present = TRUE"
     " WHERE pilots.refused = FALSE RETURNING refused",
     2},
    {"end_presence", "UPDATE pilots SET present = FALSE WHERE key_hash = $1", 1},
    {"find_pilot",
     "SELECT first_seen, last_seen, present::int, refused::int, COALESCE(name, '') FROM pilots WHERE key_hash = $1", 1},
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
     " WHERE s.universe_id = $1 AND s.difficulty = $2 AND s.key_hash = $3",
     3},
    {"scores_ahead",
     "SELECT COUNT(*) FROM scores WHERE universe_id = $1 AND difficulty = $2 AND (level > $3 OR (level = $3 AND"
     " (turns < $4 OR (turns = $4 AND (ships > $5 OR (ships = $5 AND seq < $6))))))",
     6},
    {"board_total", "SELECT COUNT(*) FROM scores WHERE universe_id = $1 AND difficulty = $2", 2},
    {"board_places",
     "SELECT s.key_hash, COALESCE(p.name, ''), s.level, s.turns, s.ships FROM scores s"
     " LEFT JOIN pilots p ON p.key_hash = s.key_hash WHERE s.universe_id = $1 AND s.difficulty = $2"
     " ORDER BY s.level DESC, s.turns, s.ships DESC, s.seq LIMIT $3 OFFSET $4",
     4},
    {"ping", "SELECT 1", 0},
};

std::string Number(int64_t value) { return std::to_string(value); }

class PostgresStore final : public Store {
 public:
  PostgresStore(const std::string& uri, int poolSize) {
    {
      // A connection of its own, as the pool prepares its statements on opening and that fails
      // while the tables do not exist.
      Connection setup(uri, {});
      ApplyMigrations(setup.get());
    }
    pool_ = std::make_unique<ConnectionPool>(uri, poolSize, Statements);
  }

  // A new key is inserted with `nowSeconds` as both first and last sighting; a known one has just
  // its last sighting and presence updated.
  PilotStatus SeePilot(std::string_view keyHash, int64_t nowSeconds) override {
    auto c = pool_->Acquire();
    if (!c) return PilotStatus::Failed;
    Result result = c->Run("see_pilot", {std::string(keyHash), Number(nowSeconds)});
    if (!result.Ok()) return PilotStatus::Failed;
    // No row: the update was skipped because the pilot is refused.
    return result.Rows() > 0 ? PilotStatus::Accepted : PilotStatus::Refused;
  }

  // An unknown key also gives true, since an update that matches no row still succeeds.
  bool EndPresence(std::string_view keyHash) override {
    auto c = pool_->Acquire();
    return c && c->Run("end_presence", {std::string(keyHash)}).Ok();
  }

  // An unknown key and a failed read both give nullopt. The flags are cast to int in the query
  // because Result::Int cannot parse PostgreSQL's `t` and `f`.
  std::optional<PilotRecord> FindPilot(std::string_view keyHash) override {
    auto c = pool_->Acquire();
    if (!c) return std::nullopt;
    Result result = c->Run("find_pilot", {std::string(keyHash)});
    if (!result.Ok() || result.Rows() == 0) return std::nullopt;
    // Friend codes are kept by the SQLite store only so far.
    return PilotRecord{std::string(keyHash), result.Int(0, 0), result.Int(0, 1), result.Int(0, 2) != 0,
                       result.Int(0, 3) != 0, std::string(), result.Text(0, 4)};
  }

  // True means the statement ran, not that the score was better. Against a stored level 5 in 40
  // turns, level 5 in 38 replaces it, while level 4 in 10 changes nothing.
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
    // The transaction is ended when the read failed, too; a connection released inside an open,
    // unfailed one would be reset and prepared again by Recover.
    if (!c->Exec(slice ? "COMMIT" : "ROLLBACK").Ok()) return std::nullopt;
    return slice;
  }

  // Also false when no connection comes free within two seconds.
  bool Reachable() override {
    auto c = pool_->Acquire(std::chrono::seconds(2));
    return c && c->Run("ping", {}).Ok();
  }

 private:
  static std::optional<BoardSlice> ReadBoardIn(Connection& c, std::string_view keyHash, int32_t universeId,
                                               int32_t difficulty, const BoardWindow& window) {
    BoardSlice slice;
    const std::string universe = Number(universeId);
    const std::string level = Number(difficulty);
    Result total = c.Run("board_total", {universe, level});
    if (!total.Ok() || total.Rows() != 1) return std::nullopt;
    slice.total = static_cast<int32_t>(total.Int(0, 0));

    Result own = c.Run("own_score", {universe, level, std::string(keyHash)});
    if (!own.Ok()) return std::nullopt;
    ScoreEntry mine;
    std::string ownName;
    if (own.Rows() > 0) {
      mine = ScoreEntry{static_cast<int32_t>(own.Int(0, 0)), own.Int(0, 1), own.Int(0, 2)};
      ownName = own.Text(0, 4);
      // Counts the scores that beat this one, with `seq` breaking ties, so 0 ahead means rank 1.
      Result ahead = c.Run("scores_ahead", {universe, level, Number(mine.level), Number(mine.turns),
                                            Number(mine.ships), own.Text(0, 3)});
      if (!ahead.Ok() || ahead.Rows() != 1) return std::nullopt;
      slice.ownRank = static_cast<int32_t>(ahead.Int(0, 0) + 1);
    }

    // Without an own score, or when its surroundings are not asked for, the window is the top of
    // the board. Rank 20 with span 5 gives first 15 and count 11, places 15 to 25; rank 3 gives
    // first 1 and count 8.
    int64_t first = 1;
    int64_t count = window.top;
    if (window.aroundOwn && slice.ownRank > 0) {
      first = std::max<int64_t>(1, slice.ownRank - window.span);
      count = slice.ownRank + window.span - first + 1;
    }
    Result places = c.Run("board_places", {universe, level, Number(count), Number(first - 1)});
    if (!places.Ok()) return std::nullopt;
    for (int row = 0; row < places.Rows(); ++row) {
      RankedScore place;
      // Rows arrive in rank order starting at `first`, so the position gives the rank.
      place.rank = static_cast<int32_t>(first + row);
      place.keyHash = places.Text(row, 0);
      place.name = places.Text(row, 1);
      place.score = ScoreEntry{static_cast<int32_t>(places.Int(row, 2)), places.Int(row, 3), places.Int(row, 4)};
      if (place.rank == slice.ownRank) slice.own = place;
      slice.places.push_back(std::move(place));
    }
    if (slice.ownRank > 0 && !slice.own) {
      // The own place lies outside the window (a Top 100 read).
      slice.own = RankedScore{slice.ownRank, std::string(keyHash), ownName, mine};
    }
    return slice;
  }

  std::unique_ptr<ConnectionPool> pool_;
};

}  // namespace

// rfind from position 0 tests for a prefix; the match is case-sensitive.
bool IsPostgresUri(std::string_view db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

// At least one connection, since Acquire on an empty pool would wait out its time and fail.
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, int poolSize) {
  return std::make_unique<PostgresStore>(uri, std::max(1, poolSize));
}

std::unique_ptr<Store> OpenStore(const std::string& db) {
  return IsPostgresUri(db) ? OpenPostgresStore(db) : OpenSqliteStore(db);
}

}  // namespace varnstar
