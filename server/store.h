#pragma once
// What outlives a server process: pilots now; friends, inboxes and scores
// join them later. Rooms and matches live in memory and are not here.
// Every change a method reports as done is committed when it returns, so
// the answer built on it may go out.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnstar {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PilotRecord {
  std::string keyHash;  // SHA-256 of the pilot key, 64 lowercase hex digits
  int64_t firstSeen = 0;  // seconds since the epoch
  int64_t lastSeen = 0;
  bool present = false;   // a session said HELLO and has not said BYE
  bool refused = false;   // the key is no longer accepted
  bool operator==(const PilotRecord&) const = default;
};

enum class PilotStatus { Accepted, Refused, Failed };

class Store {
 public:
  virtual ~Store() = default;
  // Registers the pilot on first sight, else refreshes its last-seen time and
  // marks it present. A refused pilot is left as it is.
  virtual PilotStatus SeePilot(std::string_view keyHash, int64_t nowSeconds) = 0;
  // The pilot's session ended (BYE). False when the store failed.
  virtual bool EndPresence(std::string_view keyHash) = 0;
  virtual std::optional<PilotRecord> FindPilot(std::string_view keyHash) = 0;
};

// SQLite in WAL mode at `path`, created when missing. Throws StoreError when
// the file cannot be opened or is not a store of ours.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);

// SHA-256 of a pilot key as 64 lowercase hex digits: the only form in which
// a key is kept or compared.
std::string PilotKeyHash(std::string_view pilotKey);

}  // namespace varnstar
