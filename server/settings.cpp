/*
 * Turns command-line arguments and environment variables into settings, giving up at the first bad
 * value. Each of the three public parsers starts from its struct's defaults, overwrites what was
 * given, and returns either the complete struct or nothing with a one-line message in `error`, so
 * callers don't get a half-filled one. The two environment readers hand ReadEnvironment a table of
 * variable names and pointers into their local struct, then do the checks that the table cannot
 * express.
 */
#include "server/settings.h"

#include <charconv>
#include <cstdlib>
#include <set>
#include <span>

#include <boost/asio/ip/address.hpp>

#include "protocol/handshake.h"

namespace varnstar {

namespace {

// from_chars skips no spaces and stops at the first character that is not part of the number, so
// the end is compared too: "30s" reads 30, stops at "s" and is refused. Empty text and a number
// too large for 64 bits come back through `ec`.
std::optional<int64_t> PositiveNumber(const std::string& text, int64_t max) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > max) return std::nullopt;
  return value;
}

// Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:8080" gives host
// "::1" and port 8080. The host is not checked to be an address here. `options` is written only
// once both parts have passed.
bool ParseListen(const std::string& text, ServerOptions& options) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // Fewer than three characters would be "[]" or a lone "[", leaving no host between the
    // brackets.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  std::string port = text.substr(colon + 1);
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Reading into 32 bits lets 65536 parse and then fail the comparison, where the cast below would
  // turn it into 0. Port 0 is accepted.
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return false;
  options.host = host;
  options.port = static_cast<uint16_t>(value);
  return true;
}

// `value` points into the caller's struct and already holds the default, which stays when the
// variable is not set.
struct EnvironmentEntry {
  const char* name;
  int64_t* value;
};

// Each variable that is set must be a positive whole number.
bool ReadEnvironment(std::span<const EnvironmentEntry> entries, std::string& error) {
  // Entries before a bad one have already been written when this returns false, so the caller must
  // drop its struct.
  for (const EnvironmentEntry& entry : entries) {
    const char* text = std::getenv(entry.name);
    if (text == nullptr) continue;
    // The cap of 2^40, about 35 years in milliseconds, leaves ample room for sums in 64 bits. A
    // variable set to empty text is not null, so it is refused here rather than treated as unset.
    std::optional<int64_t> value = PositiveNumber(text, int64_t{1} << 40);
    if (!value) {
      error = std::string("Invalid ") + entry.name + ": " + text;
      return false;
    }
    *entry.value = *value;
  }
  return true;
}

}  // namespace

// Reads strict name and value pairs: no option stands alone, and each may appear once, in any
// order.
std::optional<ServerOptions> ParseServerArguments(const std::vector<std::string>& args, const std::string& ownVersion,
                                                  std::string& error) {
  ServerOptions options;
  options.version = ownVersion;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    static const std::set<std::string> known = {"--listen", "--db", "--version", "--tls-cert", "--tls-key", "--threads",
                                                "--node-url"};
    if (!known.count(name)) {
      error = "Unknown argument: " + name;
      return std::nullopt;
    }
    if (!seen.insert(name).second) {
      error = "Repeated argument: " + name;
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = "Missing value for " + name;
      return std::nullopt;
    }
    // Stepping `i` here makes the loop land on the next name. The value is taken as it is, even if
    // it looks like an option: "--db --threads" sets the path to "--threads".
    const std::string& value = args[++i];
    if (name == "--listen") {
      if (!ParseListen(value, options)) {
        error = "Invalid --listen (want HOST:PORT): " + value;
        return std::nullopt;
      }
    } else if (name == "--db") {
      if (value.empty()) {
        error = "Invalid --db: empty path";
        return std::nullopt;
      }
      options.dbPath = value;
    } else if (name == "--node-url") {
      // Other nodes forward to this address, so it must be one they can reach.
      if (value.rfind("http://", 0) != 0 || value.size() <= 7 || value.find_first_of(" /?#", 7) != std::string::npos) {
        error = "Invalid --node-url (want http://HOST:PORT): " + value;
        return std::nullopt;
      }
      options.nodeUrl = value;
    } else if (name == "--version") {
      if (!ParseVersion(value)) {
        error = "Invalid --version (want X.Y.Z): " + value;
        return std::nullopt;
      }
      options.version = value;
    } else if (name == "--tls-cert" || name == "--tls-key") {
      // The pairing check after the loop reads an empty path as "not given", so an empty one must
      // not get through here.
      if (value.empty()) {
        error = "Invalid " + name + ": empty path";
        return std::nullopt;
      }
      (name == "--tls-cert" ? options.tlsCert : options.tlsKey) = value;
    } else if (name == "--threads") {
      // The bound keeps the cast to 32 bits exact. 0 cannot be asked for; it remains only when the
      // option is left out.
      std::optional<int64_t> threads = PositiveNumber(value, 1024);
      if (!threads) {
        error = "Invalid --threads (want 1 to 1024): " + value;
        return std::nullopt;
      }
      options.threads = static_cast<int32_t>(*threads);
    }
  }
  // Checked after the loop, since the two options may come in either order.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
    return std::nullopt;
  }
  return options;
}

// Fields missing from the table, such as `tickMs` and `maxHumanSeats`, keep their defaults
// whatever the environment says.
std::optional<ServerLimits> ServerLimitsFromEnvironment(std::string& error) {
  ServerLimits limits;
  const EnvironmentEntry entries[] = {
      {"VARNSTAR_SERVER_TURN_MS", &limits.turnMs},
      {"VARNSTAR_SERVER_TOKEN_IDLE_MS", &limits.tokenIdleMs},
      {"VARNSTAR_SERVER_FINISHED_IDLE_MS", &limits.finishedIdleMs},
      {"VARNSTAR_SERVER_STALL_MS", &limits.stallMs},
      {"VARNSTAR_SERVER_MAX_ROOMS", &limits.maxRooms},
      {"VARNSTAR_SERVER_MAX_CONNECTIONS", &limits.maxConnections},
      {"VARNSTAR_SERVER_ROOMS_PER_MINUTE", &limits.roomsPerMinute},
      {"VARNSTAR_SERVER_REQUESTS_PER_SECOND", &limits.requestsPerSecond},
      {"VARNSTAR_SERVER_REQUEST_BURST", &limits.requestBurst},
      {"VARNSTAR_SERVER_CONNECTIONS_PER_ADDRESS", &limits.connectionsPerAddress},
      {"VARNSTAR_SERVER_FAILED_JOINS_PER_MINUTE", &limits.failedJoinsPerMinute},
      {"VARNSTAR_SERVER_FAILED_JOINS_PER_SECOND", &limits.failedJoinsPerSecond},
      {"VARNSTAR_SERVER_NEW_PILOTS_PER_MINUTE", &limits.newPilotsPerMinute},
      {"VARNSTAR_SERVER_MAX_TRACKED_KEYS", &limits.maxTrackedKeys},
      {"VARNSTAR_SERVER_CHECKPOINT_MS", &limits.checkpointMs},
      {"VARNSTAR_SERVER_LEASE_MS", &limits.leaseMs},
  };
  if (!ReadEnvironment(entries, error)) return std::nullopt;
  if (const char* text = std::getenv("VARNSTAR_SERVER_PROXY_FROM")) {
    std::string list = text;
    // `start` passes the size only after the last item: "a,b" is cut at 0 and 2, then 4 ends the
    // loop. An empty text or a trailing comma therefore yields an empty item, which is refused as
    // no address.
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t comma = std::min(list.find(',', start), list.size());
      std::string item = list.substr(start, comma - start);
      boost::system::error_code ec;
      boost::asio::ip::address address = boost::asio::ip::make_address(item, ec);
      if (ec) {
        error = "Invalid VARNSTAR_SERVER_PROXY_FROM (want addresses separated by commas): " + list;
        return std::nullopt;
      }
      // Stored as the library writes it, so that different spellings of an IPv6 address, such as
      // "0:0:0:0:0:0:0:1" and "::1", become the same text.
      limits.proxyFrom.push_back(address.to_string());
      start = comma + 1;
    }
  }
  return limits;
}

std::optional<StoreLimits> StoreLimitsFromEnvironment(std::string& error) {
  StoreLimits limits;
  const EnvironmentEntry entries[] = {
      {"VARNSTAR_SERVER_STORE_THREADS", &limits.threads},
      {"VARNSTAR_SERVER_STORE_QUEUE", &limits.queue},
      {"VARNSTAR_SERVER_STORE_TIMEOUT_MS", &limits.requestTimeoutMs},
      {"VARNSTAR_SERVER_DB_CONNECT_TIMEOUT_MS", &limits.connectTimeoutMs},
      {"VARNSTAR_SERVER_DB_STATEMENT_TIMEOUT_MS", &limits.statementTimeoutMs},
      {"VARNSTAR_SERVER_DB_KEEPALIVE_MS", &limits.keepaliveMs},
  };
  if (!ReadEnvironment(entries, error)) return std::nullopt;
  // The table has no maximum per entry, so this tighter bound is applied once the values are in.
  if (limits.threads > 256) {
    error = "Invalid VARNSTAR_SERVER_STORE_THREADS (want 1 to 256): " + std::to_string(limits.threads);
    return std::nullopt;
  }
  return limits;
}

}  // namespace varnstar
