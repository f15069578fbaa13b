#pragma once
// The server's command line and its settings. The command line is fixed;
// limits and the timeouts that tests shorten come from the environment.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnstar {

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 47832;
  std::string dbPath = "varnstar-server.db";
  std::string version;  // the game's own version when not given
  std::string tlsCert;
  std::string tlsKey;
  int32_t threads = 0;  // 0: one per core
  // Where the other nodes on the same PostgreSQL reach this one; the
  // listening address when not given.
  std::string nodeUrl;
};

// Reads the arguments after the program name. Nothing and a one-line
// message in `error` when an argument is unknown, repeated, missing its
// value or malformed.
std::optional<ServerOptions> ParseServerArguments(const std::vector<std::string>& args, const std::string& ownVersion,
                                                  std::string& error);

// Everything a room or a connection is bounded by. The defaults are the
// server's fixed choices; the VARNSTAR_SERVER_* environment variables
// (milliseconds for times) override them, mainly so that tests stay short.
struct ServerLimits {
  int64_t turnMs = 60'000;            // VARNSTAR_SERVER_TURN_MS
  int64_t tokenIdleMs = 30'000;       // VARNSTAR_SERVER_TOKEN_IDLE_MS
  int64_t finishedIdleMs = 300'000;   // VARNSTAR_SERVER_FINISHED_IDLE_MS
  int64_t stallMs = 10'000;           // VARNSTAR_SERVER_STALL_MS
  int64_t maxRooms = 4096;            // VARNSTAR_SERVER_MAX_ROOMS
  int64_t maxConnections = 4096;      // VARNSTAR_SERVER_MAX_CONNECTIONS
  int64_t roomsPerMinute = 10;        // VARNSTAR_SERVER_ROOMS_PER_MINUTE, per client address
  int64_t requestsPerSecond = 32;     // VARNSTAR_SERVER_REQUESTS_PER_SECOND, per token
  int64_t requestBurst = 64;          // VARNSTAR_SERVER_REQUEST_BURST
  int64_t tickMs = 100;               // real time: 10 ticks a second
  int64_t maxImpactsPerAnswer = 512;
  int64_t maxLiveFleets = 1024;
  int64_t maxTurnFleets = 4096;
  int64_t maxHumanSeats = 8;
  int64_t departedTokenMs = 600'000;  // how long a left or expired token is still recognised
  int64_t checkpointMs = 1'000;       // VARNSTAR_SERVER_CHECKPOINT_MS: how often changed rooms are saved
  int64_t leaseMs = 10'000;           // VARNSTAR_SERVER_LEASE_MS: a cluster node's rooms are taken over this long after its last lease renewal
  // One address may hold this many open connections; the rest of the
  // global cap stays for everyone else.
  int64_t connectionsPerAddress = 256;  // VARNSTAR_SERVER_CONNECTIONS_PER_ADDRESS
  // JOINs with a code no room has: per client address, then for the whole
  // server, so that six-digit codes cannot be found by trying them.
  int64_t failedJoinsPerMinute = 5;   // VARNSTAR_SERVER_FAILED_JOINS_PER_MINUTE
  int64_t failedJoinsPerSecond = 20;  // VARNSTAR_SERVER_FAILED_JOINS_PER_SECOND
  int64_t newPilotsPerMinute = 10;    // VARNSTAR_SERVER_NEW_PILOTS_PER_MINUTE, per client address
  // Entries at most in each table kept per client (limiter buckets,
  // sessions, departed tokens): a flood of fresh keys pushes old ones out.
  int64_t maxTrackedKeys = 65'536;    // VARNSTAR_SERVER_MAX_TRACKED_KEYS
  // The balancers' addresses: connections from them, and only from them,
  // start with a PROXY protocol (version 2) header naming the client.
  std::vector<std::string> proxyFrom;  // VARNSTAR_SERVER_PROXY_FROM, comma-separated
};

// The defaults with the environment's overrides. A variable that is set but
// not a positive whole number is reported in `error`.
std::optional<ServerLimits> ServerLimitsFromEnvironment(std::string& error);

// How the store's work is run, and how long the database may take. A store
// request answers "unavailable" rather than keep a player waiting past the
// game's own five-second timeout.
struct StoreLimits {
  int64_t threads = 8;                // VARNSTAR_SERVER_STORE_THREADS; also each pool's database sessions
  int64_t queue = 512;                // VARNSTAR_SERVER_STORE_QUEUE: requests waiting for those threads at most
  int64_t requestTimeoutMs = 3'000;   // VARNSTAR_SERVER_STORE_TIMEOUT_MS: then the request answers "unavailable"
  int64_t connectTimeoutMs = 2'000;   // VARNSTAR_SERVER_DB_CONNECT_TIMEOUT_MS (whole seconds, 2 at least)
  int64_t statementTimeoutMs = 2'000; // VARNSTAR_SERVER_DB_STATEMENT_TIMEOUT_MS: a statement (or a wait for a session)
  int64_t keepaliveMs = 10'000;       // VARNSTAR_SERVER_DB_KEEPALIVE_MS: a quiet TCP session is probed after this
};

// The same for the store's settings.
std::optional<StoreLimits> StoreLimitsFromEnvironment(std::string& error);

}  // namespace varnstar
