#include "server/migrations.h"

#include <libpq-fe.h>

#include "server/store.h"

namespace varnstar {

namespace {

// Any fixed number that no other user of the database takes.
constexpr const char* MigrationLock = "7419284301";

// An empty return means success. With several statements in `sql`, PQexec stops at the first that
// fails and returns that one's result, so its message is the one reported.
std::string Exec(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  ExecStatusType status = PQresultStatus(result);
  std::string error;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    error = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    if (error.empty()) error = "failed";
    while (!error.empty() && error.back() == '\n') error.pop_back();
  }
  PQclear(result);
  return error;
}

// COALESCE gives 0 for an empty table, which is below step 1, so a new database gets the whole
// list. -1 marks a failed read, so that the result is cleared before the throw.
int NewestApplied(PGconn* conn) {
  PGresult* result = PQexec(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  int version = -1;
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) version = std::stoi(PQgetvalue(result, 0, 0));
  PQclear(result);
  if (version < 0) throw StoreError("Cannot read the store's schema version");
  return version;
}

}  // namespace

const std::vector<Migration>& PostgresMigrations() {
  static const std::vector<Migration> steps = {
      {1,
       "CREATE TABLE pilots ("
       " key_hash TEXT PRIMARY KEY,"
       " first_seen BIGINT NOT NULL,"
       " last_seen BIGINT NOT NULL,"
       " present BOOLEAN NOT NULL DEFAULT FALSE,"
       " refused BOOLEAN NOT NULL DEFAULT FALSE,"
       " name TEXT);"
       "CREATE SEQUENCE scores_seq;"
       "CREATE TABLE scores ("
       " universe_id INTEGER NOT NULL,"
       " difficulty INTEGER NOT NULL,"
       " key_hash TEXT NOT NULL,"
       " level INTEGER NOT NULL,"
       " turns BIGINT NOT NULL,"
       " ships BIGINT NOT NULL,"
       " seq BIGINT NOT NULL,"
       " PRIMARY KEY (universe_id, difficulty, key_hash));"
       "CREATE INDEX scores_by_rank ON scores (universe_id, difficulty, level DESC, turns, ships DESC, seq);"},
      // Several nodes on one database: where each room lives, the Quick
      // Match queue, and the secret the nodes show each other when they
      // forward a request.
      {2,
       "CREATE TABLE room_codes (code TEXT PRIMARY KEY, node_url TEXT NOT NULL,"
       " opened_at TIMESTAMPTZ NOT NULL DEFAULT now());"
       "CREATE TABLE room_tokens (token TEXT PRIMARY KEY, node_url TEXT NOT NULL,"
       " seen_at TIMESTAMPTZ NOT NULL DEFAULT now());"
       "CREATE TABLE quick_queue (token TEXT PRIMARY KEY, live BOOLEAN NOT NULL, node_url TEXT NOT NULL,"
       " queued_at TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp());"
       "CREATE INDEX quick_queue_by_age ON quick_queue (live, queued_at);"
       "CREATE TABLE cluster_secret (secret TEXT NOT NULL);"
       "INSERT INTO cluster_secret (secret) VALUES"
       " (replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', ''));"},
      // A session's HELLO and its BYE may reach different nodes.
      {3,
       "CREATE TABLE sessions (id TEXT PRIMARY KEY, key_hash TEXT NOT NULL,"
       " seen_at TIMESTAMPTZ NOT NULL DEFAULT now());"
       "CREATE INDEX sessions_by_age ON sessions (seen_at);"},
      // Friends: a code on each pilot, friend lists (two rows a pair, one on
      // each pilot's list, in the order they came) and inboxes.
      {4,
       "ALTER TABLE pilots ADD COLUMN friend_code TEXT UNIQUE;"
       "CREATE TABLE links (id BIGSERIAL PRIMARY KEY, owner TEXT NOT NULL, other TEXT NOT NULL,"
       " kind TEXT NOT NULL, UNIQUE (owner, other));"
       "CREATE TABLE mails (seq BIGSERIAL PRIMARY KEY, id TEXT NOT NULL UNIQUE, owner TEXT NOT NULL,"
       " sender_name TEXT NOT NULL, map_code TEXT NOT NULL);"
       "CREATE INDEX mails_by_owner ON mails (owner, seq);"},
      // Rooms outlive their node: each node saves a checkpoint of every room
      // it holds and renews its lease; the rooms of a node whose lease ran
      // out are taken over by another.
      {5,
       "CREATE TABLE room_checkpoints (code TEXT PRIMARY KEY, node_url TEXT NOT NULL, body TEXT NOT NULL,"
       " saved_at TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp());"
       "CREATE INDEX room_checkpoints_by_node ON room_checkpoints (node_url);"
       "CREATE TABLE node_leases (node_url TEXT PRIMARY KEY, renewed_at TIMESTAMPTZ NOT NULL);"},
  };
  return steps;
}

void ApplyMigrations(PGconn* conn) {
  auto check = [](const std::string& error, const std::string& what) {
    if (!error.empty()) throw StoreError(what + ": " + error);
  };
  check(Exec(conn, std::string("SELECT pg_advisory_lock(") + MigrationLock + ")"), "Cannot lock the store's schema");
  try {
    check(Exec(conn, "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY,"
                     " applied_at TIMESTAMPTZ NOT NULL DEFAULT now())"),
          "Cannot create the migrations table");
    // Read under the lock, so a node that had to wait sees what the node before it applied. With 1
    // recorded, steps 2 and 3 run.
    const int applied = NewestApplied(conn);
    const int newest = PostgresMigrations().back().version;
    if (applied > newest) throw StoreError("The store was written by a newer server");
    for (const Migration& step : PostgresMigrations()) {
      if (step.version <= applied) continue;
      // The step and its version row share a transaction, so neither is kept without the other.
      std::string error = Exec(conn, "BEGIN;" + step.sql + "INSERT INTO schema_migrations (version) VALUES (" +
                                         std::to_string(step.version) + ");COMMIT");
      if (!error.empty()) {
        // Until the failed transaction is ended, the session refuses further commands, the unlock
        // below included.
        Exec(conn, "ROLLBACK");
        throw StoreError("Store migration " + std::to_string(step.version) + " failed: " + error);
      }
    }
  } catch (...) {
    // The advisory lock belongs to the session and outlives a rollback, so it is released by hand.
    Exec(conn, std::string("SELECT pg_advisory_unlock(") + MigrationLock + ")");
    throw;
  }
  Exec(conn, std::string("SELECT pg_advisory_unlock(") + MigrationLock + ")");
}

}  // namespace varnstar
