#pragma once
// The PostgreSQL schema as numbered steps. Each step runs once, in its own
// transaction, and is recorded in `schema_migrations`; a database already
// past the newest step this server knows is refused.

#include <string>
#include <vector>

typedef struct pg_conn PGconn;

namespace varnstar {

struct Migration {
  int version;
  std::string sql;
};

const std::vector<Migration>& PostgresMigrations();

// Applies the missing steps on `conn`. Nodes that start together take turns
// through an advisory lock. Throws StoreError on failure, leaving the
// failed step undone.
void ApplyMigrations(PGconn* conn);

}  // namespace varnstar
