// The replay screens' rules: typing the name, saving, the list's pages,
// opening entries and the playback texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/match.h"
#include "ui/screens/replay_screens.h"

namespace varnstar {
namespace {

// Gives the centre of a rectangle, so that a test can press a control through its own layout
// constant and keeps working when the control is moved or resized.
Vector2 Inside(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Builds a finished match without playing a turn: the result is written straight into the fields.
// The winner and the defeated flag have to agree, so both come from the one argument: won gives
// winner 1 and defeated false, lost gives winner 2 and defeated true. The Hard difficulty shows up
// again in the subtitles the tests expect.
Match FinishedLocalMatch(bool won) {
  Match match = NewMatch(MatchMode::TurnBased, {Planet{"Sol", 0, 0, 1, 5, 3}, Planet{"Vega", 200, 0, 2, 5, 3}},
                         Difficulty::Hard);
  match.result.over = true;
  match.result.winner = won ? 1 : 2;
  match.defeated = !won;
  return match;
}

// Records what the screens ask of storage.
struct FakeStorage {
  // The switches below are read when a callback runs, not when Get() builds it, so a test may flip
  // them between two presses.
  bool saveWorks = true;
  std::vector<std::string> savedNames;
  std::string savedSubtitle;
  bool savedVictory = false;
  // Two different empty cases: an empty vector means storage was read and holds no replays, while
  // nullopt means reading it failed.
  std::optional<std::vector<ReplayEntry>> listing = std::vector<ReplayEntry>{};
  bool openWorks = true;

  // The three callbacks capture this fake by pointer. It must therefore outlive the ReplayStorage
  // it returns, and what they record lands in this object however often Get() is called.
  ReplayStorage Get() {
    ReplayStorage s;
    s.save = [this](const ReplayRecorder& recorder, const std::string& name, const std::string& subtitle,
                    bool victory) {
      // Refusing a recorder without keyframes makes a successful save prove more: the dialog must
      // have passed on the recording it was opened with, not a blank one.
      if (!saveWorks || recorder.keyframes.empty()) return false;
      savedNames.push_back(name);
      savedSubtitle = subtitle;
      savedVictory = victory;
      return true;
    };
    s.list = [this] { return listing; };
    // Only the header comes from the chosen entry; the recording is made up on the spot and is
    // alike for any entry. That is enough for the tests, which tell opened replays apart by the
    // header's name.
    s.open = [this](const ReplayEntry& entry) -> std::optional<ReplayPlayer> {
      if (!openWorks) return std::nullopt;
      ReplayRecorder recorder;
      ResetRecorder(recorder, FinishedLocalMatch(true));
      return StartPlayback(entry.header, recorder);
    };
    return s;
  }
};

// Starts each test with the dialog already open for a won local match, its default name still
// untouched. Tests that need another kind of match call OpenSaveDialog again with their own
// FinishedMatch.
class NameDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    match_ = FinishedLocalMatch(true);
    // The recorder has to be filled before the dialog opens, because the fake storage turns down a
    // recording without keyframes and the saving tests would then fail.
    ResetRecorder(recorder_, match_);
    FinishedMatch finished;
    finished.match = &match_;
    finished.recorder = &recorder_;
    OpenSaveDialog(screens_, finished);
  }
  Match match_;
  ReplayRecorder recorder_;
  ReplayScreens screens_;
  FakeStorage storage_;
};

TEST_F(NameDialog, OpensWithTheDefaultNameAndSubtitle) {
  EXPECT_EQ(screens_.page, ReplayPage::NameDialog);
  EXPECT_EQ(screens_.nameText, "Custom Game");
  EXPECT_EQ(screens_.subtitle, "Custom Game / Hard");
  EXPECT_TRUE(screens_.victory);
  // Compares contents: the dialog holds a recording of its own that equals the one handed over.
  EXPECT_EQ(screens_.recorder, recorder_);

  ReplayScreens campaign;
  const Match lost = FinishedLocalMatch(false);
  // A campaign match takes its name from the last two numbers, 3 and 41. The difficulty is added
  // to the subtitle only, and the lost match must clear the victory flag.
  OpenSaveDialog(campaign, FinishedMatch{&lost, &recorder_, false, std::nullopt, true, 3, 41});
  EXPECT_EQ(campaign.nameText, "Universe 3 / Level 41");
  EXPECT_EQ(campaign.subtitle, "Universe 3 / Level 41 / Hard");
  EXPECT_FALSE(campaign.victory);

  ReplayScreens online;
  // The match is the same Hard one as in the fixture, yet online neither the name nor the subtitle
  // mentions a difficulty.
  OpenSaveDialog(online, FinishedMatch{&match_, &recorder_, true, 77});
  EXPECT_EQ(online.nameText, "Online");
  EXPECT_EQ(online.subtitle, "Online");
}

// The default name acts like selected text: 'M' gives "M" and not "Custom GameM". The replacement
// happens once, so 'e' is appended.
TEST_F(NameDialog, TheFirstCharacterReplacesTheDefaultName) {
  TypeReplayName(screens_, 'M');
  EXPECT_EQ(screens_.nameText, "M");
  TypeReplayName(screens_, 'e');
  EXPECT_EQ(screens_.nameText, "Me");
}

TEST_F(NameDialog, BackspaceRightAfterOpeningClearsTheName) {
  // While the default name is untouched, one backspace removes all of it instead of just the final
  // "e".
  BackspaceReplayName(screens_);
  EXPECT_EQ(screens_.nameText, "");
  TypeReplayName(screens_, 'a');
  EXPECT_EQ(screens_.nameText, "a");
}

TEST_F(NameDialog, ControlCharactersAreNotTyped) {
  // Tab, line feed, escape and delete are control characters; 0xD800 is a surrogate, which is no
  // character by itself, and 0x110000 is one past the last Unicode code point.
  for (int32_t c : {9, 10, 27, 127, 0xD800, 0x110000}) TypeReplayName(screens_, c);
  EXPECT_EQ(screens_.nameText, "Custom Game");
  // A rejected character must not use up the replacement, or the next real letter would be added
  // to "Custom Game".
  EXPECT_TRUE(screens_.replaceOnType);
}

TEST_F(NameDialog, TheNameHoldsAtMost64Bytes) {
  // The first 'x' replaces the default name, so 63 of them leave exactly 63 bytes and room for one
  // more.
  for (int i = 0; i < 63; ++i) TypeReplayName(screens_, 'x');
  TypeReplayName(screens_, 0xE9);  // "é", two bytes: 65 in all
  EXPECT_EQ(screens_.nameText.size(), 63u);
  // The refused two-byte character leaves nothing behind, not even its first byte, so a one-byte
  // letter still fits and fills the name to 64.
  TypeReplayName(screens_, 'y');
  EXPECT_EQ(screens_.nameText.size(), 64u);
  TypeReplayName(screens_, 'z');
  EXPECT_EQ(screens_.nameText, std::string(63, 'x') + "y");
}

TEST_F(NameDialog, BackspaceRemovesWholeCharacters) {
  TypeReplayName(screens_, 'a');
  for (int32_t c : {0xE9, 0x20AC, 0x1F680}) TypeReplayName(screens_, c);  // é, €, a rocket
  // The characters take 1, 2, 3 and 4 bytes in UTF-8, ten in all. Cutting a single byte per
  // backspace would leave a broken sequence at the end.
  EXPECT_EQ(screens_.nameText, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80");
  BackspaceReplayName(screens_);
  EXPECT_EQ(screens_.nameText, "a\xC3\xA9\xE2\x82\xAC");
  BackspaceReplayName(screens_);
  EXPECT_EQ(screens_.nameText, "a\xC3\xA9");
  BackspaceReplayName(screens_);
  EXPECT_EQ(screens_.nameText, "a");
  BackspaceReplayName(screens_);
  // One backspace more than there are characters: on an empty name it does nothing.
  BackspaceReplayName(screens_);
  EXPECT_EQ(screens_.nameText, "");
}

TEST_F(NameDialog, AnEmptyOrBlankNameCannotBeSaved) {
  BackspaceReplayName(screens_);
  const ReplayStorage storage = storage_.Get();
  // ReplayKeys holds the typed characters, the number of backspaces and whether Enter was pressed.
  // The name was emptied above, so Enter has nothing to save.
  EXPECT_EQ(ReplayKeyboard(screens_, ReplayKeys{{}, 0, true}, std::nullopt, storage), ReplayAction::None);
  EXPECT_EQ(ReplayPress(screens_, Inside(ReplaySaveButton), std::nullopt, storage), ReplayAction::None);
  // Two spaces make the text non-empty, but a name of blanks is refused like an empty one.
  ReplayKeyboard(screens_, ReplayKeys{{' ', ' '}, 0, true}, std::nullopt, storage);
  EXPECT_TRUE(storage_.savedNames.empty());
  EXPECT_EQ(screens_.page, ReplayPage::NameDialog);
  // The refusal is silent: the dialog stays open and shows no error message.
  EXPECT_EQ(screens_.statusText, "");
}

TEST_F(NameDialog, EnterSavesAndMarksTheMatch) {
  const ReplayStorage storage = storage_.Get();
  // One update can carry letters, a backspace and Enter, and they apply in that order: "Win", then
  // "Wi", then the save. With the backspace first it would only clear the default name, and "Win"
  // would be saved.
  const ReplayAction action = ReplayKeyboard(screens_, ReplayKeys{{'W', 'i', 'n'}, 1, true}, std::nullopt, storage);
  EXPECT_EQ(action, ReplayAction::MarkSaved);
  ASSERT_EQ(storage_.savedNames.size(), 1u);
  EXPECT_EQ(storage_.savedNames[0], "Wi");
  EXPECT_EQ(storage_.savedSubtitle, "Custom Game / Hard");
  EXPECT_TRUE(storage_.savedVictory);
  EXPECT_EQ(screens_.page, ReplayPage::Closed);
}

TEST_F(NameDialog, AFailedSaveStaysWithItsMessage) {
  storage_.saveWorks = false;
  EXPECT_EQ(ReplayPress(screens_, Inside(ReplaySaveButton), std::nullopt, storage_.Get()), ReplayAction::None);
  EXPECT_EQ(screens_.page, ReplayPage::NameDialog);
  // The dialog keeps its name and recording after a failure, which is why the second press below
  // succeeds without opening it again.
  EXPECT_EQ(screens_.statusText, "Could not save the replay. Please retry.");
  storage_.saveWorks = true;
  EXPECT_EQ(ReplayPress(screens_, Inside(ReplaySaveButton), std::nullopt, storage_.Get()), ReplayAction::MarkSaved);
}

TEST_F(NameDialog, OnlineOnlyTheMatchItWasOpenedForIsMarked) {
  OpenSaveDialog(screens_, FinishedMatch{&match_, &recorder_, true, 5});
  // The dialog was opened for online match 5 while 6 is the current one. The file is written, but
  // MarkSaved would put the mark on the wrong match, so the action is None.
  EXPECT_EQ(ReplayKeyboard(screens_, ReplayKeys{{}, 0, true}, 6, storage_.Get()), ReplayAction::None);
  EXPECT_EQ(storage_.savedNames.size(), 1u);  // saved all the same
  OpenSaveDialog(screens_, FinishedMatch{&match_, &recorder_, true, 5});
  EXPECT_EQ(ReplayKeyboard(screens_, ReplayKeys{{}, 0, true}, 5, storage_.Get()), ReplayAction::MarkSaved);
}

TEST_F(NameDialog, CancelClosesAndOtherPressesDoNothing) {
  // A press that hits no button must not close the dialog, since that would lose the typed name.
  ReplayPress(screens_, {480, 500}, std::nullopt, storage_.Get());
  EXPECT_EQ(screens_.page, ReplayPage::NameDialog);
  ReplayPress(screens_, Inside(ReplayCancel), std::nullopt, storage_.Get());
  EXPECT_EQ(screens_.page, ReplayPage::Closed);
  EXPECT_TRUE(storage_.savedNames.empty());
}

// Makes n entries that differ in path and name only. The number in the path falls while the one in
// the name rises: entry 0 is "replays/100-1.avr" and "Replay 0", entry 6 is "replays/94-1.avr" and
// "Replay 6".
std::vector<ReplayEntry> Entries(int n) {
  std::vector<ReplayEntry> entries;
  for (int i = 0; i < n; ++i) {
    ReplayEntry e;
    e.path = "replays/" + std::to_string(100 - i) + "-1.avr";
    e.header.name = "Replay " + std::to_string(i);
    e.header.subtitle = "Custom Game / Medium";
    e.header.turnBased = true;
    e.header.lastTick = 40;
    entries.push_back(e);
  }
  return entries;
}

TEST(ReplayList, NineReplaysMakeThreePages) {
  FakeStorage storage;
  // A page holds four rows and listOffset is the index of its first entry, so nine entries give
  // the offsets 0, 4 and 8. Previous on the first page and Next on the last leave the offset
  // alone.
  storage.listing = Entries(9);
  ReplayScreens screens;
  OpenReplayList(screens, storage.Get());
  ASSERT_EQ(screens.page, ReplayPage::List);
  EXPECT_EQ(screens.listOffset, 0);
  ReplayPress(screens, Inside(ReplayPrevious), std::nullopt, storage.Get());
  EXPECT_EQ(screens.listOffset, 0);
  ReplayPress(screens, Inside(ReplayNext), std::nullopt, storage.Get());
  EXPECT_EQ(screens.listOffset, 4);
  ReplayPress(screens, Inside(ReplayNext), std::nullopt, storage.Get());
  EXPECT_EQ(screens.listOffset, 8);
  ReplayPress(screens, Inside(ReplayNext), std::nullopt, storage.Get());
  EXPECT_EQ(screens.listOffset, 8);
  // Only the ninth entry is on the last page: the second row is empty.
  ReplayPress(screens, Inside(ReplayRow(1)), std::nullopt, storage.Get());
  EXPECT_EQ(screens.page, ReplayPage::List);
  ReplayPress(screens, Inside(ReplayPrevious), std::nullopt, storage.Get());
  EXPECT_EQ(screens.listOffset, 4);
  // Row 2 on the page that starts at 4 is entry 4 + 2 = 6. Using the row number without the offset
  // would open "Replay 2".
  ReplayPress(screens, Inside(ReplayRow(2)), std::nullopt, storage.Get());
  ASSERT_EQ(screens.page, ReplayPage::Playback);
  EXPECT_EQ(screens.player->header.name, "Replay 6");
  ReplayPress(screens, Inside(ReplayPlaybackBack), std::nullopt, storage.Get());
  EXPECT_EQ(screens.page, ReplayPage::List);
  // Going back drops the player as well as changing the page, so no playback lives on behind the
  // list.
  EXPECT_FALSE(screens.player.has_value());
  ReplayPress(screens, Inside(ReplayListBack), std::nullopt, storage.Get());
  EXPECT_EQ(screens.page, ReplayPage::Closed);
}

TEST(ReplayList, ReadAndOpenFailuresShowTheirMessages) {
  FakeStorage storage;
  // A failed read still opens the list, with no entries and a message in their place.
  storage.listing = std::nullopt;
  ReplayScreens screens;
  OpenReplayList(screens, storage.Get());
  EXPECT_EQ(screens.statusText, "Could not read saved replays.");
  EXPECT_TRUE(screens.entries.empty());

  storage.listing = Entries(2);
  storage.openWorks = false;
  OpenReplayList(screens, storage.Get());
  // Opening the list again after a good read clears the message of the earlier failure.
  EXPECT_EQ(screens.statusText, "");
  ReplayPress(screens, Inside(ReplayRow(0)), std::nullopt, storage.Get());
  // An entry that fails to open leaves the user on the list, where another one can be tried.
  EXPECT_EQ(screens.page, ReplayPage::List);
  EXPECT_EQ(screens.statusText, "This replay could not be opened.");
}

TEST(ReplayList, RowDetail) {
  // Starts from a turn-based entry and then flips both flags, so that each wording of the mode and
  // of the result is seen once.
  ReplayEntry entry = Entries(1)[0];
  entry.header.victory = true;
  EXPECT_EQ(ReplayRowDetail(entry), "Custom Game / Medium   /   Turn-based   /   Victory");
  entry.header.turnBased = false;
  entry.header.victory = false;
  EXPECT_EQ(ReplayRowDetail(entry), "Custom Game / Medium   /   Real-time   /   Defeat");
}

TEST(ReplayPlayback, ProgressTexts) {
  struct Case {
    bool turnBased;
    int64_t lastTick;
    double position;
    const char* text;
  };
  // Ten ticks make a second, rounded down: 619.9 gives 61. Twenty ticks make a turn and the total
  // rounds up: 1234 / 20 = 61.7 gives 62. The current turn counts from 1 but stops at the total,
  // so 40 of 40 is turn 2 and not 3. A recording of length 0 still has one turn.
  const Case cases[] = {
      {false, 1234, 1234, "Seconds 123 / 123"}, {false, 1234, 0, "Seconds 0 / 123"},
      {false, 1234, 619.9, "Seconds 61 / 123"}, {true, 1234, 0, "Turn 1 / 62"},
      {true, 1234, 1234, "Turn 62 / 62"},       {true, 40, 40, "Turn 2 / 2"},
      {true, 41, 20, "Turn 2 / 3"},             {true, 0, 0, "Turn 1 / 1"},
  };
  for (const Case& c : cases) {
    ReplayPlayer player;
    player.header.turnBased = c.turnBased;
    player.header.lastTick = c.lastTick;
    player.position = c.position;
    EXPECT_EQ(ReplayProgressText(player), c.text) << c.position << " of " << c.lastTick;
  }
}

TEST(ReplayPlayback, ControlsDriveThePlayer) {
  FakeStorage storage;
  storage.listing = Entries(1);
  ReplayScreens screens;
  OpenReplayList(screens, storage.Get());
  ReplayPress(screens, Inside(ReplayRow(0)), std::nullopt, storage.Get());
  ASSERT_TRUE(screens.player.has_value());
  // Refers into the optional inside screens, so it is valid only while playback stays open;
  // pressing Back empties the optional.
  ReplayPlayer& player = *screens.player;
  // Playback runs as soon as a replay is opened, so the first press on the play button pauses it.
  EXPECT_TRUE(player.playing);
  ReplayPress(screens, Inside(ReplaySpeed), std::nullopt, storage.Get());
  EXPECT_EQ(player.speed, 2);
  ReplayPress(screens, Inside(ReplayPlayButton), std::nullopt, storage.Get());
  EXPECT_FALSE(player.playing);
  // A paused replay no longer asks to be animated.
  EXPECT_FALSE(ReplayAnimating(screens));
  // A press on the map starts a drag instead of touching the player.
  ReplayPress(screens, {480, 300}, std::nullopt, storage.Get());
  EXPECT_TRUE(screens.dragging);
  ReplayPointerRelease(screens);
  // The drag lasts only until the pointer is released.
  EXPECT_FALSE(screens.dragging);
}

TEST(FinishedMatchButton, PlaceAndLabel) {
  // The place depends on both flags, and with neither set the button sits far lower, at 487.
  EXPECT_EQ(FinishedMatchReplayButton(true, false).y, 315);
  EXPECT_EQ(FinishedMatchReplayButton(false, true).y, 286);
  EXPECT_EQ(FinishedMatchReplayButton(false, false).y, 487);
  // Compares the text of the labels, as EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(FinishedMatchReplayLabel(false), "Save replay");
  EXPECT_STREQ(FinishedMatchReplayLabel(true), "View replays");
}

}  // namespace
}  // namespace varnstar
