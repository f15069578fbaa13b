// The Store contract, run on both backends from the same cases: SQLite in a
// temporary file and PostgreSQL in a private test cluster.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "postgres_cluster.h"
#include "server/migrations.h"
#include "server/postgres_store.h"
#include "server/store.h"
#include "server_harness.h"

namespace varnstar::testing {
namespace {

// Runs the same typed tests against a SQLite store and a PostgreSQL store. Each backend struct
// says where its database is, opens stores on it, and runs raw SQL past the store to set up states
// such as a refused pilot or a newer schema. StoreTest creates the backend, then opens a store
// from it, or skips the test when the backend is unavailable. Tests name pilots by small numbers,
// which become key hashes here. Two more tests cover PostgreSQL alone: several stores opening at
// once, and a database that cannot be reached.
std::string Hash(int n) { return PilotKeyHash("pilot-" + std::to_string(n)); }

struct SqliteBackend {
  static constexpr const char* Name = "SQLite";
  TempFolder folder;
  // Initialized from folder, so it must stay declared after it.
  std::string db = (folder.path / "store.db").string();

  // The text is the reason for skipping; empty means the backend can run.
  static std::string Unavailable() { return {}; }
  std::string Location() const { return db; }
  // Both backends call the same OpenStore, so the location string alone decides which kind of
  // store comes back.
  std::unique_ptr<Store> Open() { return OpenStore(db); }
  // Works on a connection of its own, beside any open store, and returns the error text, or an
  // empty string on success.
  std::string Sql(const std::string& sql) {
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    char* error = nullptr;
    std::string text;
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) text = error ? error : "failed";
    // sqlite3_exec allocates the message, so it is freed once copied into text; freeing a null
    // pointer does nothing.
    sqlite3_free(error);
    sqlite3_close(handle);
    return text;
  }
  // Changes the row behind the open store, which must therefore read the flag from the database on
  // its next SeePilot. A hash that matches no row is no error to SQLite.
  std::string Refuse(const std::string& hash) { return Sql("UPDATE pilots SET refused = 1 WHERE key_hash = '" + hash + "'"); }
  // SQLite holds its schema version in the database's user_version, while the PostgreSQL backend
  // adds a row to schema_migrations.
  std::string MakeNewer() { return Sql("PRAGMA user_version = 99"); }
};

// One cluster per test program (each test runs in a process of its own),
// one fresh database per test.
PostgresCluster& SharedCluster() {
  // Built on first use, so a process that runs only SQLite tests makes no cluster.
  static PostgresCluster cluster;
  return cluster;
}

struct PostgresBackend {
  static constexpr const char* Name = "PostgreSQL";
  std::string uri;

  PostgresBackend() {
    // Without an installation uri stays empty and the shared cluster is not touched.
    if (Unavailable().empty()) uri = SharedCluster().CreateDatabase();
  }
  static std::string Unavailable() {
    return PostgresCluster::Installed() ? std::string()
                                        : "PostgreSQL 15 is not installed (" + PostgresCluster::BinDir().string() + ")";
  }
  std::string Location() const { return uri; }
  std::unique_ptr<Store> Open() { return OpenStore(uri); }
  std::string Sql(const std::string& sql) { return PostgresCluster::Exec(uri, sql); }
  std::string Refuse(const std::string& hash) {
    return Sql("UPDATE pilots SET refused = TRUE WHERE key_hash = '" + hash + "'");
  }
  std::string MakeNewer() { return Sql("INSERT INTO schema_migrations (version) VALUES (99)"); }
};

template <class Backend>
class StoreTest : public ::testing::Test {
 protected:
  // Skipping here also keeps the test body from running, so no test dereferences the null store_.
  void SetUp() override {
    if (std::string reason = Backend::Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
    backend_ = std::make_unique<Backend>();
    store_ = backend_->Open();
  }

  // Members are destroyed in reverse order, so store_ closes before the backend removes its
  // folder. Keep this order.
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Store> store_;
};

using Backends = ::testing::Types<SqliteBackend, PostgresBackend>;
// gtest puts these names in the suite name, giving StoreTest/SQLite instead of StoreTest/0.
struct BackendNames {
  template <class T>
  static std::string GetName(int) {
    return T::Name;
  }
};
TYPED_TEST_SUITE(StoreTest, Backends, BackendNames);

TYPED_TEST(StoreTest, PilotsRegisterRefreshEndAndStayRefused) {
  // The fixture is a dependent base class in a typed test, so its members need this->.
  Store& store = *this->store_;
  const std::string a = Hash(1);
  EXPECT_FALSE(store.FindPilot(a));
  EXPECT_EQ(store.SeePilot(a, 100), PilotStatus::Accepted);
  EXPECT_EQ(store.FindPilot(a), (PilotRecord{a, 100, 100, true, false, {}, {}}));
  EXPECT_EQ(store.SeePilot(a, 250), PilotStatus::Accepted);
  // The second sighting moves the last time from 100 to 250 and leaves the first at 100.
  EXPECT_EQ(store.FindPilot(a), (PilotRecord{a, 100, 250, true, false, {}, {}}));
  EXPECT_TRUE(store.EndPresence(a));
  EXPECT_EQ(store.FindPilot(a), (PilotRecord{a, 100, 250, false, false, {}, {}}));
  EXPECT_TRUE(store.EndPresence(Hash(2)));  // an unknown pilot is no failure
  // Ending the presence of an unknown pilot creates no record for it.
  EXPECT_FALSE(store.FindPilot(Hash(2)));

  ASSERT_EQ(this->backend_->Refuse(a), "");
  EXPECT_EQ(store.SeePilot(a, 900), PilotStatus::Refused);
  // The refused sighting at 900 left no trace: the last time is still 250 and the pilot is not
  // present.
  EXPECT_EQ(store.FindPilot(a), (PilotRecord{a, 100, 250, false, true, {}, {}}));
  EXPECT_TRUE(store.Reachable());
}

TYPED_TEST(StoreTest, ScoresKeepTheBestAndRankWithTiesToTheEarlier) {
  Store& store = *this->store_;
  struct Save {
    int pilot;
    ScoreEntry score;
  };
  // Board (7, 1): level first, then fewer turns, then more ships; pilot 4
  // ties pilot 2 but reached it later. Pilot 1's second score is worse and
  // is not kept; its third is better and is.
  const std::vector<Save> saves = {
      {1, {3, 40, 10}}, {2, {5, 30, 8}}, {3, {5, 30, 9}}, {4, {5, 30, 8}}, {1, {2, 10, 99}},
      {5, {5, 29, 1}},  {1, {4, 50, 1}}, {6, {1, 1, 1}},
  };
  // SaveScore takes no time, so the order of this list is what puts pilot 2 ahead of pilot 4. No
  // pilot was registered with SeePilot first; saving a score does not need it.
  for (const Save& save : saves) ASSERT_TRUE(store.SaveScore(Hash(save.pilot), 7, 1, save.score));
  ASSERT_TRUE(store.SaveScore(Hash(1), 7, 2, {9, 9, 9}));  // another board

  std::optional<BoardSlice> board = store.ReadBoard(Hash(4), 7, 1, BoardWindow{});
  ASSERT_TRUE(board);
  // Eight saves by six pilots: each pilot has one place on a board.
  EXPECT_EQ(board->total, 6);
  EXPECT_EQ(board->ownRank, 4);
  std::vector<std::string> order;
  for (const RankedScore& place : board->places) order.push_back(std::to_string(place.rank) + ":" + place.keyHash);
  const std::vector<std::string> expected = {"1:" + Hash(5), "2:" + Hash(3), "3:" + Hash(2),
                                             "4:" + Hash(4), "5:" + Hash(1), "6:" + Hash(6)};
  EXPECT_EQ(order, expected);
  ASSERT_EQ(board->places.size(), 6u);
  // Pilot 1 began with {3, 40, 10}. {2, 10, 99} has fewer turns and more ships but a lower level,
  // so it was dropped; {4, 50, 1} replaced the first on level alone.
  EXPECT_EQ(board->places[4].score, (ScoreEntry{4, 50, 1}));
  ASSERT_TRUE(board->own);
  EXPECT_EQ(board->own->keyHash, Hash(4));

  std::optional<BoardSlice> other = store.ReadBoard(Hash(9), 7, 2, BoardWindow{});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->total, 1);
  // Rank 0 means that the asking pilot has no score on this board.
  EXPECT_EQ(other->ownRank, 0);
  EXPECT_FALSE(other->own);
}

TYPED_TEST(StoreTest, BoardWindowsAroundTheOwnPlaceAndTheTop) {
  Store& store = *this->store_;
  // Pilot n scores level 100 - n, from 99 down to 88, so each pilot's rank equals its number.
  for (int n = 1; n <= 12; ++n) ASSERT_TRUE(store.SaveScore(Hash(n), 3, 0, {100 - n, 10, 10}));
  struct Case {
    int pilot;
    BoardWindow window;
    int first;
    int last;
  };
  // Window fields: whether to center on the own place, how many places to give from the top, and
  // how many on each side of the own. Pilot 6 with 2 on each side gets ranks 4 to 8; pilot 1 has
  // nobody above and gets 1 to 3.
  const std::vector<Case> cases = {
      {6, {true, 100, 2}, 4, 8},   // both sides
      {1, {true, 100, 2}, 1, 3},   // at the top
      {12, {true, 100, 2}, 10, 12},  // at the bottom
      {10, {false, 3, 50}, 1, 3},  // top, the own place outside it
      {99, {true, 5, 2}, 1, 5},    // unranked: the top instead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pilot);
    std::optional<BoardSlice> board = store.ReadBoard(Hash(c.pilot), 3, 0, c.window);
    ASSERT_TRUE(board);
    ASSERT_FALSE(board->places.empty());
    EXPECT_EQ(board->places.front().rank, c.first);
    EXPECT_EQ(board->places.back().rank, c.last);
    EXPECT_EQ(static_cast<int>(board->places.size()), c.last - c.first + 1);
    // The own place is reported even when it lies outside the window, as for pilot 10 with ranks 1
    // to 3.
    if (c.pilot <= 12) {
      ASSERT_TRUE(board->own);
      EXPECT_EQ(board->own->rank, c.pilot);
      EXPECT_EQ(board->own->keyHash, Hash(c.pilot));
    } else {
      EXPECT_FALSE(board->own);
    }
  }
}

TYPED_TEST(StoreTest, TwoOpenStoresShareEveryChangeAndReopeningKeepsIt) {
  // Two nodes on one database, then a restart: nothing a store answered as
  // done is missing from the other or from the next.
  std::unique_ptr<Store> second = this->backend_->Open();
  // The writes cross over: the pilot goes in through one store and is read through the other, the
  // score the opposite way.
  ASSERT_EQ(this->store_->SeePilot(Hash(1), 10), PilotStatus::Accepted);
  ASSERT_TRUE(second->SaveScore(Hash(1), 1, 0, {2, 3, 4}));
  EXPECT_TRUE(second->FindPilot(Hash(1)));
  std::optional<BoardSlice> board = this->store_->ReadBoard(Hash(1), 1, 0, BoardWindow{});
  ASSERT_TRUE(board);
  EXPECT_EQ(board->ownRank, 1);

  // Both stores close first, so the reopened one can rely only on the database.
  this->store_.reset();
  second.reset();
  std::unique_ptr<Store> reopened = this->backend_->Open();
  EXPECT_EQ(reopened->FindPilot(Hash(1)), (PilotRecord{Hash(1), 10, 10, true, false, {}, {}}));
  board = reopened->ReadBoard(Hash(1), 1, 0, BoardWindow{});
  ASSERT_TRUE(board);
  EXPECT_EQ(board->total, 1);
}

TYPED_TEST(StoreTest, AStoreFromANewerServerIsRefused) {
  // Closed before the version is raised, so that the check under test happens in the Open below.
  this->store_.reset();
  ASSERT_EQ(this->backend_->MakeNewer(), "");
  EXPECT_THROW(this->backend_->Open(), StoreError);
}

TYPED_TEST(StoreTest, KeysWithQuotesAreDataNotSql) {
  // The store hashes keys before they get here, but a store must never let
  // its input change a statement.
  Store& store = *this->store_;
  // Spliced into a quoted SQL value, this text would end the literal and the statement, then drop
  // the pilots table.
  const std::string odd = "x'); DROP TABLE pilots; --";
  EXPECT_EQ(store.SeePilot(odd, 5), PilotStatus::Accepted);
  EXPECT_TRUE(store.FindPilot(odd));
  EXPECT_TRUE(store.SaveScore(odd, 1, 0, {1, 1, 1}));
  // An ordinary pilot can still register, which would fail had the table gone.
  EXPECT_EQ(store.SeePilot(Hash(1), 5), PilotStatus::Accepted);
}

class PostgresOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason = PostgresBackend::Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(PostgresOnly, MigrationsAreRecordedOnceAndNodesStartingTogetherAgree) {
  PostgresBackend backend;
  std::vector<std::thread> starts;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed; the results are read after the joins.
  std::vector<std::string> errors(4);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    starts.emplace_back([&, i] {
      // An exception that left the thread function would end the whole program, so it is kept as
      // text.
      try {
        backend.Open();
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (std::thread& start : starts) start.join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  // Sql gives back only an error text, not rows, so the count is compared inside the database and
  // a mismatch raised as an error. A migration recorded twice would make the count too high.
  EXPECT_EQ(backend.Sql("DO $$ BEGIN IF (SELECT COUNT(*) FROM schema_migrations) <> " +
                        std::to_string(PostgresMigrations().size()) + " THEN RAISE EXCEPTION 'wrong count'; END IF; END $$"),
            "");
}

TEST_F(PostgresOnly, UnreachableDatabaseThrowsAndALostOneIsReported) {
  EXPECT_THROW(OpenStore("postgresql://varnstar@/none?host=/nonexistent-folder&connect_timeout=2"), StoreError);
  // A cluster of its own, because this test stops it. The store is declared later and so closes
  // first.
  PostgresCluster cluster;
  std::unique_ptr<Store> store = OpenStore(cluster.CreateDatabase());
  EXPECT_EQ(store->SeePilot(Hash(1), 1), PilotStatus::Accepted);
  cluster.Stop();
  // Once a store is open, a lost database shows in the return values instead of a StoreError:
  // false, Failed, or no board at all, which differs from a board without places.
  EXPECT_FALSE(store->Reachable());
  EXPECT_EQ(store->SeePilot(Hash(1), 2), PilotStatus::Failed);
  EXPECT_FALSE(store->SaveScore(Hash(1), 1, 0, {1, 1, 1}));
  EXPECT_FALSE(store->ReadBoard(Hash(1), 1, 0, BoardWindow{}));
}

}  // namespace
}  // namespace varnstar::testing
