/*
 * Plays out the end of campaign levels without simulating them: a match is put straight into its
 * final state and handed to FinishLevel with a run and a progress cache. The tests then check the
 * outcome shown to the player, the marker and score files in the storage folder, and what the
 * cache answers about cleared and next levels. Each case starts with a new cache, so what it knows
 * comes from that case's own calls and files.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/campaign.h"
#include "storage/campaign_progress.h"
#include "storage/progress.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

class CampaignBookkeeping : public StorageTest {
 protected:
  // A finished level: seat 1 holds Sol with 40 ships and has 6 in flight.
  static Match Ended(int32_t universe, int32_t level, int32_t winner, int64_t tick) {
    Match match = StartLevel(universe, level, Difficulty::Hard);
    // The other planets keep their starting ships, which the expected score has to include.
    for (Planet& planet : match.planets) planet.owner = winner;
    match.planets[0].ships = 40;
    // Launched one tick ago and landing five ticks from now, so its 6 ships are on no planet yet.
    match.fleets = {{winner, 0, 1, 6, tick - 1, tick + 5}};
    match.tick = tick;
    match.result = {winner, true};
    return match;
  }
};

TEST_F(CampaignBookkeeping, VictoryMarksTheLevelAndStoresItsScore) {
  CampaignProgress progress;
  CampaignRun run = NewCampaignRun({3, 41, Difficulty::Hard});
  const LevelOutcome& outcome = FinishLevel(run, Ended(3, 41, 1, 721), progress);
  EXPECT_TRUE(outcome.victory);
  EXPECT_FALSE(outcome.universeComplete);
  EXPECT_EQ(outcome.title, "Level cleared!");
  EXPECT_EQ(outcome.resultLine, "Universe 3  /  Level 41  /  Hard");
  EXPECT_EQ(outcome.message, "");
  EXPECT_TRUE(fs::is_regular_file(Folder() / "campaign-v1-u3-l41-hard"));

  // The loop starts at 1 because planet 0 is already counted by the 40; the rest comes from a
  // fresh copy of the same level.
  const int64_t ships = 40 + 6 + [] {
    int64_t rest = 0;
    Match fresh = StartLevel(3, 41, Difficulty::Hard);
    for (std::size_t i = 1; i < fresh.planets.size(); ++i) rest += fresh.planets[i].ships;
    return rest;
  }();
  const PendingScore expected = MakePendingScore(3, 41, Difficulty::Hard, 37, ships);
  ASSERT_TRUE(outcome.score);
  EXPECT_EQ(*outcome.score, expected);
  EXPECT_EQ(LoadPendingScores(), std::vector<PendingScore>{expected});
  // Only level 41 has been won here, so this is the highest level cleared, not a count of wins.
  // Medium still starts at 1 because each difficulty is tracked apart.
  EXPECT_EQ(ClearedLevels(progress, 3, Difficulty::Hard), 41);
  EXPECT_EQ(NextPlayableLevel(progress, 3, Difficulty::Hard), 42);
  EXPECT_EQ(NextPlayableLevel(progress, 3, Difficulty::Medium), 1);
}

TEST_F(CampaignBookkeeping, BookkeepingHappensOncePerMatch) {
  CampaignProgress progress;
  CampaignRun run = NewCampaignRun({1, 2, Difficulty::Hard});
  Match match = Ended(1, 2, 1, 100);
  // An unfinished match must leave the run open, or the real ending below would be ignored.
  match.result = {0, false};
  FinishLevel(run, match, progress);
  EXPECT_FALSE(run.finished) << "the match has not ended yet";
  EXPECT_FALSE(fs::exists(Folder()));

  match.result = {1, true};
  int calls = 0;
  auto sink = [&calls](const PendingScore&) {
    ++calls;
    return true;
  };
  // The second call passes the same finished run, so the sink must not see the score again.
  FinishLevel(run, match, progress, sink);
  FinishLevel(run, match, progress, sink);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(calls, 1);
}

TEST_F(CampaignBookkeeping, DefeatChangesNothing) {
  for (int32_t winner : {2, 0}) {
    CampaignProgress progress;
    CampaignRun run = NewCampaignRun({1, 1, Difficulty::Hard});
    Match match = Ended(1, 1, winner, 300);
    if (winner == 0) {
      // Replaces the ended result from Ended, so that the defeated flag alone has to finish the
      // run; the same result without that flag leaves a run open.
      match.result = {0, false};
      match.defeated = true;  // beaten while several rivals remain
    }
    const LevelOutcome& outcome = FinishLevel(run, match, progress);
    EXPECT_TRUE(run.finished);
    EXPECT_FALSE(outcome.victory);
    EXPECT_EQ(outcome.title, "Defeat");
    EXPECT_FALSE(outcome.score);
    EXPECT_EQ(outcome.message, "");
    EXPECT_FALSE(fs::exists(Folder()));
    EXPECT_EQ(ClearedLevels(progress, 1, Difficulty::Hard), 0);
  }
}

TEST_F(CampaignBookkeeping, WinningTheLastLevelCompletesTheUniverse) {
  CampaignProgress progress;
  CampaignRun run = NewCampaignRun({1, 10, Difficulty::Hard});
  const LevelOutcome& outcome = FinishLevel(run, Ended(1, 10, 1, 40), progress);
  EXPECT_TRUE(outcome.universeComplete);
  EXPECT_EQ(outcome.title, "Universe complete!");
  // There is no level 11 to move on to, so the last level stays the playable one.
  EXPECT_EQ(NextPlayableLevel(progress, 1, Difficulty::Hard), 10);
}

TEST_F(CampaignBookkeeping, StorageFailuresBecomeMessagesFirstOneWins) {
  // A plain file in the folder's place makes both the marker and the score fail to save, yet only
  // the progress message is reported.
  WriteBytes(root_ / "Varnstar", "the folder cannot be made");
  {
    CampaignProgress progress;
    CampaignRun run = NewCampaignRun({1, 3, Difficulty::Hard});
    const LevelOutcome& outcome = FinishLevel(run, Ended(1, 3, 1, 40), progress);
    EXPECT_TRUE(outcome.victory);
    EXPECT_EQ(outcome.message, "Could not save progress on this device.");
    EXPECT_EQ(NextPlayableLevel(progress, 1, Difficulty::Hard), 4) << "the cache still grows";
  }
  fs::remove(root_ / "Varnstar");
  // Now the folder itself is usable and the marker can be written, leaving the score as the only
  // failure.
  WriteBytes(Folder() / "pending-scores", "a file where the folder should be");
  {
    CampaignProgress progress;
    CampaignRun run = NewCampaignRun({1, 3, Difficulty::Hard});
    const LevelOutcome& outcome = FinishLevel(run, Ended(1, 3, 1, 40), progress);
    EXPECT_EQ(outcome.message, "Could not save the score for offline upload.");
    EXPECT_TRUE(fs::is_regular_file(Folder() / "campaign-v1-u1-l3-hard"));
  }
}

TEST_F(CampaignBookkeeping, ProgressNeverDecreasesWhileRunning) {
  CampaignProgress progress;
  // A marker name without a difficulty ending counts for Medium; Hard and Easy carry theirs.
  WriteBytes(Folder() / "campaign-v1-u2-l4", "");
  EXPECT_EQ(ClearedLevels(progress, 2, Difficulty::Medium), 4);
  EXPECT_EQ(LevelDescription(progress, 2, Difficulty::Medium), "Race for the Crown. It produces 7 ships per turn.");
  fs::remove(Folder() / "campaign-v1-u2-l4");
  // The marker is gone, but the cache keeps the 4 it has already seen.
  EXPECT_EQ(ClearedLevels(progress, 2, Difficulty::Medium), 4);
  WriteBytes(Folder() / "campaign-v1-u2-l7", "");
  // A higher marker that appears later is still picked up: 7 cleared gives 8 next.
  EXPECT_EQ(NextPlayableLevel(progress, 2, Difficulty::Medium), 8);

  WriteBytes(Folder() / "campaign-v1-u4-l1-easy", "");
  // With level 1 cleared the text still names map 1, now for its away leg.
  EXPECT_EQ(LevelDescription(progress, 4, Difficulty::Easy), "Map 1 of 10  /  Away leg - swap starting worlds");
}

}  // namespace
}  // namespace varnstar
