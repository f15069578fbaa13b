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
#include <vector>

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

// One pilot's best score on one board (universe id and difficulty).
struct ScoreEntry {
  int32_t level = 0;
  int64_t turns = 0;
  int64_t ships = 0;
  bool operator==(const ScoreEntry&) const = default;
};

// A place on a board as the store ranks it: highest level, then fewest
// turns, then most ships; between equal scores the earlier one goes first.
struct RankedScore {
  int32_t rank = 0;
  std::string keyHash;
  std::string name;  // empty when the pilot has none
  ScoreEntry score;
  bool operator==(const RankedScore&) const = default;
};

struct BoardSlice {
  int32_t total = 0;    // ranked pilots on the board
  int32_t ownRank = 0;  // 0 when the asking pilot has no score there
  std::optional<RankedScore> own;
  std::vector<RankedScore> places;  // consecutive ranks
};

// Which places a board read returns: the first `top` places, or, when
// `aroundOwn` is set and the pilot is ranked, `span` places on either side
// of the pilot's own (fewer at the ends of the board).
struct BoardWindow {
  bool aroundOwn = false;
  int32_t top = 100;
  int32_t span = 50;
};

class Store {
 public:
  virtual ~Store() = default;
  // Registers the pilot on first sight, else refreshes its last-seen time and
  // marks it present. A refused pilot is left as it is.
  virtual PilotStatus SeePilot(std::string_view keyHash, int64_t nowSeconds) = 0;
  // The pilot's session ended (BYE). False when the store failed.
  virtual bool EndPresence(std::string_view keyHash) = 0;
  virtual std::optional<PilotRecord> FindPilot(std::string_view keyHash) = 0;

  // Keeps the score as the pilot's entry on its board when it beats the
  // entry there (or there is none). True once the store holds the pilot's
  // best, whether or not this score was it; false when the store failed.
  virtual bool SaveScore(std::string_view keyHash, int32_t universeId, int32_t difficulty, const ScoreEntry& score) = 0;
  // The board's total, the asking pilot's own place and the window's places,
  // all from one consistent view of the board. Nothing when the store failed.
  virtual std::optional<BoardSlice> ReadBoard(std::string_view keyHash, int32_t universeId, int32_t difficulty,
                                              const BoardWindow& window) = 0;
};

// SQLite in WAL mode at `path`, created when missing. Throws StoreError when
// the file cannot be opened or is not a store of ours.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);

// SHA-256 of a pilot key as 64 lowercase hex digits: the only form in which
// a key is kept or compared.
std::string PilotKeyHash(std::string_view pilotKey);

}  // namespace varnstar
