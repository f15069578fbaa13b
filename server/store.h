#pragma once
// What outlives a server process: pilots, friends, inboxes and scores, and
// checkpoints of the rooms that live in memory, from which a restarted
// server takes them up again. Every change a method reports as done is
// committed when it returns, so the answer built on it may go out.

#include <cstdint>
#include <functional>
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
  std::string friendCode;  // eight digits once the pilot used Friends; empty before
  std::string name;        // the chosen pilot name; empty while none
  bool operator==(const PilotRecord&) const = default;
};

enum class PilotStatus { Accepted, Refused, Failed };

// The outcome of a Friends change; only Done changed anything.
enum class SocialOutcome { Done, UnknownCode, ListFull, FriendsOnly, InboxFull, Refused, Failed };

// One entry of a pilot's friend list as the store keeps it: kind 'F' an
// accepted friend, 'R' a request received, 'P' a request sent.
struct SocialEntryRecord {
  char kind = 'F';
  std::string code;
  std::string name;
  int64_t lastSeen = 0;  // that pilot's last HELLO with its key; 0 never
};
struct SocialMailRecord {
  std::string id;
  std::string senderName;  // as it was when the map was sent; empty for none
  std::string mapCode;
};
// A pilot's whole Friends state, in the order things were added.
struct SocialRecord {
  std::string code;
  std::string name;
  std::vector<SocialEntryRecord> entries;
  std::vector<SocialMailRecord> mails;
};

// The limits the Friends rules put on the store's changes.
struct SocialLimits {
  int32_t maxEntries = 100;  // per friend list
  int32_t maxMails = 20;     // per inbox
};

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

struct RoomCheckpointRecord {
  std::string code;
  std::string body;
  bool operator==(const RoomCheckpointRecord&) const = default;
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

  // Friends. A pilot who first comes through Friends is registered without
  // a HELLO (last seen 0); its friend code is drawn by `newCode` until one
  // is free. Changes refer to the other pilot by friend code. The default
  // bodies serve stores that keep no Friends data: every call fails.
  virtual SocialOutcome OpenSocialPilot(std::string_view keyHash, int64_t nowSeconds,
                                        const std::function<std::string()>& newCode);
  virtual SocialOutcome SetPilotName(std::string_view keyHash, std::string_view name);
  // Sends a request, or accepts the one that pilot sent. Oneself or a code
  // nobody has: UnknownCode.
  virtual SocialOutcome AddFriend(std::string_view keyHash, std::string_view code, const SocialLimits& limits);
  // A friend, a received or a sent request; a stranger is Done too.
  virtual SocialOutcome RemoveFriend(std::string_view keyHash, std::string_view code);
  virtual SocialOutcome SendMail(std::string_view keyHash, std::string_view code, std::string_view mailId,
                                 std::string_view mapCode, const SocialLimits& limits);
  virtual SocialOutcome DismissMail(std::string_view keyHash, std::string_view mailId);
  virtual std::optional<SocialRecord> LoadSocial(std::string_view keyHash);
  // The name of the pilot who owns a code (empty when unnamed); nothing when
  // no pilot has it.
  virtual std::optional<std::string> FindNameByCode(std::string_view code);

  // Keeps the score as the pilot's entry on its board when it beats the
  // entry there (or there is none). True once the store holds the pilot's
  // best, whether or not this score was it; false when the store failed.
  virtual bool SaveScore(std::string_view keyHash, int32_t universeId, int32_t difficulty, const ScoreEntry& score) = 0;
  // The board's total, the asking pilot's own place and the window's places,
  // all from one consistent view of the board. Nothing when the store failed.
  virtual std::optional<BoardSlice> ReadBoard(std::string_view keyHash, int32_t universeId, int32_t difficulty,
                                              const BoardWindow& window) = 0;

  // Room checkpoints (an encoded room under its code). One save writes the
  // whole batch or nothing: each room's text replaces the one before, and
  // the rooms in `gone` lose theirs. The default bodies serve stores that
  // keep no rooms: every call fails.
  virtual bool SaveRoomCheckpoints(const std::vector<RoomCheckpointRecord>& rooms,
                                   const std::vector<std::string>& gone);
  // Every checkpoint kept; nothing when the store failed.
  virtual std::optional<std::vector<RoomCheckpointRecord>> LoadRoomCheckpoints();

  // Whether the store answers at all, for the balancer's health check.
  virtual bool Reachable() { return true; }
};

// SQLite in WAL mode at `path`, created when missing. Throws StoreError when
// the file cannot be opened or is not a store of ours.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);

// SHA-256 of a pilot key as 64 lowercase hex digits: the only form in which
// a key is kept or compared.
std::string PilotKeyHash(std::string_view pilotKey);

}  // namespace varnstar
