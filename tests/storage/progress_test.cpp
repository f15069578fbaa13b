/*
 * Checks the small state kept as files whose names carry the information: switches, cleared levels
 * and scores waiting to be sent on. A switch or a cleared level is a marker that counts by
 * existing, and a pending score is rebuilt from its file name while the content is ignored. The
 * tests therefore create many files by hand with empty content and see what the loaders make of
 * them. Names that do not fit are passed over, not repaired or deleted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "storage/progress.h"
#include "storage/storage.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

class Progress : public StorageTest {};

// On means that a file of the switch's name exists, and off means that it does not. The second
// switch is turned on before the first is turned off, which shows that neither touches the other's
// file.
TEST_F(Progress, SwitchesDefaultOffAndPersist) {
  for (int32_t which : {SwitchFleetButtons, SwitchFleetBottomBar, SwitchHidePathBehind}) {
    EXPECT_FALSE(LoadSwitch(which));
  }
  ASSERT_TRUE(SaveSwitch(SwitchFleetBottomBar, true));
  EXPECT_TRUE(fs::is_regular_file(Folder() / "fleet-bottom-bar"));
  EXPECT_TRUE(LoadSwitch(SwitchFleetBottomBar));
  EXPECT_FALSE(LoadSwitch(SwitchFleetButtons));
  EXPECT_FALSE(LoadSwitch(SwitchHidePathBehind));

  ASSERT_TRUE(SaveSwitch(SwitchHidePathBehind, true));
  EXPECT_TRUE(fs::is_regular_file(Folder() / "fleet-hide-path-behind"));
  ASSERT_TRUE(SaveSwitch(SwitchFleetBottomBar, false));
  EXPECT_FALSE(LoadSwitch(SwitchFleetBottomBar));
  EXPECT_TRUE(LoadSwitch(SwitchHidePathBehind));

  // An unknown number reads as off and cannot be saved, not even as off.
  EXPECT_FALSE(LoadSwitch(4));
  EXPECT_FALSE(SaveSwitch(4, true));
  EXPECT_FALSE(SaveSwitch(-1, false));
}

// Existence alone is not enough: the marker has to be a regular file.
TEST_F(Progress, FolderNamedLikeASwitchDoesNotTurnItOn) {
  fs::create_directories(Folder() / "fleet-buttons");
  EXPECT_FALSE(LoadSwitch(SwitchFleetButtons));
}

TEST_F(Progress, SwitchSaveFailsWhenTheFolderCannotBeMade) {
  WriteBytes(root_ / "Varnstar", "");
  EXPECT_FALSE(SaveSwitch(SwitchFleetButtons, true));
}

// Medium is the plain name and the other difficulties add a suffix. The level is printed
// unchecked, so -1 gives `l-1`, while a difficulty beyond the four known values gives no name at
// all.
TEST_F(Progress, MarkerNamesCarryUniverseLevelAndDifficulty) {
  EXPECT_EQ(ProgressMarkerName(2, 7, Difficulty::Medium), "campaign-v1-u2-l7");
  EXPECT_EQ(ProgressMarkerName(2, 7, Difficulty::Easy), "campaign-v1-u2-l7-easy");
  EXPECT_EQ(ProgressMarkerName(2, 7, Difficulty::Hard), "campaign-v1-u2-l7-hard");
  EXPECT_EQ(ProgressMarkerName(2, 7, Difficulty::VeryHard), "campaign-v1-u2-l7-very-hard");
  EXPECT_EQ(ProgressMarkerName(3, -1, Difficulty::Medium), "campaign-v1-u3-l-1");
  EXPECT_EQ(ProgressMarkerName(1, 1, static_cast<Difficulty>(4)), std::nullopt);
}

TEST_F(Progress, HighestClearedScansFromTheTop) {
  for (int32_t universe = 1; universe <= 4; ++universe) {
    for (Difficulty d : {Difficulty::Easy, Difficulty::Medium, Difficulty::Hard, Difficulty::VeryHard}) {
      EXPECT_EQ(HighestClearedLevel(universe, d), 0);
    }
  }
  // Level 4 is left out on purpose: the result is the highest marker found, 5, and gaps below it
  // do not matter.
  ASSERT_TRUE(MarkLevelCleared(1, 3, Difficulty::Medium));
  ASSERT_TRUE(MarkLevelCleared(1, 5, Difficulty::Medium));
  EXPECT_TRUE(fs::is_regular_file(Folder() / "campaign-v1-u1-l5"));
  EXPECT_EQ(HighestClearedLevel(1, Difficulty::Medium), 5);
  EXPECT_EQ(HighestClearedLevel(1, Difficulty::Easy), 0);
  EXPECT_EQ(HighestClearedLevel(2, Difficulty::Medium), 0);

  // An empty file made by hand is as good as one from `MarkLevelCleared`, and it raises the result
  // for its own difficulty alone.
  WriteBytes(Folder() / "campaign-v1-u1-l4-easy", "");
  EXPECT_EQ(HighestClearedLevel(1, Difficulty::Easy), 4);

  // Only the universe's own levels count.
  WriteBytes(Folder() / "campaign-v1-u1-l11", "");
  EXPECT_EQ(HighestClearedLevel(1, Difficulty::Medium), 5);
  WriteBytes(Folder() / "campaign-v1-u3-l100-very-hard", "");
  EXPECT_EQ(HighestClearedLevel(3, Difficulty::VeryHard), 100);

  // Universes run from 1 to 4. Outside that range the call throws, so a wrong number is not
  // mistaken for "nothing cleared", which is 0.
  EXPECT_THROW(HighestClearedLevel(0, Difficulty::Medium), std::out_of_range);
  EXPECT_THROW(HighestClearedLevel(5, Difficulty::Medium), std::out_of_range);
}

// The text is id, difficulty, level and then the last two arguments. Universe 3 is written with
// the id 1003 whereas universe 4 keeps 4, so the id is stored apart from the universe number.
TEST_F(Progress, PendingScoreNameIsItsPayload) {
  const PendingScore score = MakePendingScore(3, 41, Difficulty::Hard, 37, 180);
  EXPECT_EQ(score.universeId, 1003);
  EXPECT_EQ(PendingScoreText(score), "1003 2 41 37 180");
  ASSERT_TRUE(StorePendingScore(score));
  EXPECT_EQ(NamesIn(Folder() / "pending-scores"), std::set<std::string>{"1003 2 41 37 180.score"});
  EXPECT_EQ(PendingScoreText(MakePendingScore(4, 2, Difficulty::Easy, 1, 0)), "4 0 2 1 0");
}

TEST_F(Progress, PendingScoresRoundTripAndAreRemoved) {
  const PendingScore a = MakePendingScore(1, 10, Difficulty::VeryHard, 12, 0);
  // Both large values exceed 32 bits and would come back changed if any step narrowed them.
  const PendingScore b = MakePendingScore(4, 20, Difficulty::Easy, 5000000000, 9000000000);
  ASSERT_TRUE(StorePendingScore(a));
  ASSERT_TRUE(StorePendingScore(b));
  std::vector<PendingScore> loaded = LoadPendingScores();
  ASSERT_EQ(loaded.size(), 2u);
  // Searched for by value, so the test does not depend on the order in which the folder is read.
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), a), loaded.end());
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), b), loaded.end());

  RemovePendingScore(a);
  EXPECT_EQ(LoadPendingScores(), std::vector<PendingScore>{b});
  RemovePendingScore(a);  // already gone: nothing happens
  EXPECT_EQ(LoadPendingScores(), std::vector<PendingScore>{b});
}

// A name counts only if its numbers are in range and writing them out again gives the same name.
// `1003 2 041 37 180` would parse to level 41, but is rebuilt with `41` and so does not match.
// Both 3 and 1003 are accepted as ids of universe 3, and the id read is kept so that the same file
// name can be formed again.
TEST_F(Progress, OnlyExactlyRebuiltNamesAreScores) {
  struct Case {
    const char* file;
    bool kept;
    // The fields are not in file name order: `3 2 41 37 180` becomes universe 3, level 41,
    // difficulty 2, 37, 180 and id 3.
    PendingScore score;
  };
  const Case cases[] = {
      {"3 2 41 37 180.score", true, {3, 41, 2, 37, 180, 3}},
      {"1003 2 41 37 180.score", true, {3, 41, 2, 37, 180, 1003}},
      {"1003 2 041 37 180.score", false, {}},
      {"1003 2 41 37 180 x.score", false, {}},
      {"1003  2 41 37 180.score", false, {}},
      {"1003 4 41 37 180.score", false, {}},
      {"1003 2 101 37 180.score", false, {}},
      {"1003 2 41 0 180.score", false, {}},
      {"1003 2 41 37 -1.score", false, {}},
      {"+3 2 4 37 180.score", false, {}},
      {"3 2 4 37 180 .score", false, {}},
      {" 3 2 4 37 180.score", false, {}},
      {"5 2 4 37 180.score", false, {}},
      {"3 2 0 37 180.score", false, {}},
      {"1 0 11 37 180.score", false, {}},
      {"2 0 10 37 180.score", true, {2, 10, 0, 37, 180, 2}},
      {"1003 2 41 37 180.SCORE", false, {}},
      {"1003 2 41 37 180.score.tmp", false, {}},
      {"1003 2 41 37.score", false, {}},
      {".score", false, {}},
  };
  for (const Case& c : cases) {
    // Starts each case with no other files, since a score kept from an earlier case would be
    // counted again.
    fs::remove_all(Folder() / "pending-scores");
    WriteBytes(Folder() / "pending-scores" / c.file, "");
    std::vector<PendingScore> loaded = LoadPendingScores();
    if (c.kept) {
      ASSERT_EQ(loaded.size(), 1u) << c.file;
      EXPECT_EQ(loaded[0], c.score) << c.file;
    } else {
      EXPECT_TRUE(loaded.empty()) << c.file;
      EXPECT_TRUE(fs::exists(Folder() / "pending-scores" / c.file)) << "ignored, not deleted: " << c.file;
    }
  }
}

// Loading scores has no failure result: an unreadable folder looks the same as an empty one.
// Storing does report the problem.
TEST_F(Progress, ScoreFolderProblemsOnlyShortenTheList) {
  EXPECT_TRUE(LoadPendingScores().empty());
  WriteBytes(Folder() / "pending-scores", "a file, not a folder");
  EXPECT_TRUE(LoadPendingScores().empty());
  EXPECT_FALSE(StorePendingScore(MakePendingScore(1, 1, Difficulty::Medium, 1, 1)));

  fs::remove(Folder() / "pending-scores");
  // The name is a valid score, but a folder bears it, so only the regular file beside it is
  // loaded.
  fs::create_directories(Folder() / "pending-scores" / "1 1 1 1 1.score");
  WriteBytes(Folder() / "pending-scores" / "1 1 2 1 1.score", "");
  EXPECT_EQ(LoadPendingScores(), std::vector<PendingScore>{MakePendingScore(1, 2, Difficulty::Medium, 1, 1)});
}

}  // namespace
}  // namespace varnstar
