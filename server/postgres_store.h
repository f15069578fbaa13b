#pragma once
// The store on PostgreSQL, for several server nodes sharing one database.

#include <memory>
#include <string>
#include <string_view>

#include "server/settings.h"
#include "server/store.h"

namespace varnstar {

// True for a libpq connection URI ("postgresql://…" or "postgres://…").
bool IsPostgresUri(std::string_view db);

// Connects one session for each of the store's threads to the database at
// `uri` after bringing its schema up to date, with the limits' timeouts.
// Throws StoreError when the database cannot be reached, a migration fails
// or the schema is newer than this server.
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, const StoreLimits& limits = {});

// PostgreSQL for a connection URI, otherwise the SQLite file at `db`.
std::unique_ptr<Store> OpenStore(const std::string& db, const StoreLimits& limits = {});

}  // namespace varnstar
