/*
 * Runs the replay screens: naming and saving a finished match, listing the saved replays and
 * playing one back. ReplayScreens holds all their state, and its page decides which input
 * functions act and what is drawn. A match goes from OpenSaveDialog to SaveNamedReplay and on to
 * storage; a replay goes from OpenReplayList through a row press in ReplayPress to a ReplayPlayer,
 * which ReplayScreensFrame then moves on. Storage is reached through the functions in
 * ReplayStorage, which may be unset or fail, and each failure is shown as statusText.
 */
#include "ui/screens/replay_screens.h"

#include <algorithm>
#include <cmath>

#include "sim/match.h"
#include "storage/replay_files.h"
#include "ui/galaxy_view.h"
#include "ui/hud_state.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

constexpr int32_t RowsPerPage = 4;

// Puts every field back to its default except the map view, which is carried over. The page is set
// last because the assignment would wipe it. An open player, the recorder and the typed name are
// all dropped, so anything still needed has to be read before the call.
void Reset(ReplayScreens& screens, ReplayPage page) {
  MapView view = screens.view;
  screens = ReplayScreens{};
  screens.view = view;
  screens.page = page;
}

bool NameValid(const ReplayScreens& screens) { return IsValidReplayName(screens.nameText); }

int32_t EntryCount(const ReplayScreens& screens) { return static_cast<int32_t>(screens.entries.size()); }

// The position can lie between ticks, and one past the last tick also counts as the end.
bool AtEnd(const ReplayPlayer& player) { return player.position >= static_cast<double>(player.header.lastTick); }

const char* PlayLabel(const ReplayPlayer& player) {
  // The end is tested before `playing`, so "Restart" shows there whatever the player's own flag
  // says.
  if (AtEnd(player)) return "Restart";
  return player.playing ? "Pause" : "Play";
}

void DrawNameDialog(const ReplayScreens& screens, Vector2 pointer) {
  DrawStarfieldBand(0, 540);
  DrawLabel("Name your replay", 480, 129, 32, TextPrimary, true);
  DrawRectangleRec(ReplayNameBox, ButtonFill);
  DrawRectangleLinesEx(ReplayNameBox, 1.0f, Accent);
  DrawFittedText(screens.nameText.c_str(), {274, 205, 410, 52}, 24, TextPrimary);
  if (!screens.statusText.empty()) DrawLabel(screens.statusText.c_str(), 480, 282, 17, ReplayErrorColour, true);
  DrawButton(ReplayCancel, "Cancel", pointer);
  DrawPrimaryButton(ReplaySaveButton, "Save replay", NameValid(screens));
}

void DrawList(const ReplayScreens& screens, Vector2 pointer) {
  DrawStarfieldBand(0, 540);
  DrawLabel("Replays", 480, 40, 34, TextPrimary, true);
  // The last page may be short: with 10 entries and an offset of 8, min(4, 2) gives 2 rows.
  // ReplayPress counts the same way, so only drawn rows can be pressed.
  const int32_t shown = std::min(RowsPerPage, EntryCount(screens) - screens.listOffset);
  for (int32_t i = 0; i < shown; ++i) {
    const ReplayEntry& entry = screens.entries[static_cast<size_t>(screens.listOffset + i)];
    const Rectangle row = ReplayRow(i);
    DrawButton(row, "", pointer);
    DrawFittedText(entry.header.name.c_str(), {206, row.y + 3, 500, 30}, 22, TextPrimary);
    DrawLabel(ReplayRowDetail(entry).c_str(), 206, row.y + 36, 16, TextSecondary);
    DrawLabel("Play", 740, row.y + 20, 17, Accent, true);
  }
  // The hint waits for an empty status text; otherwise a list that could not be read would look
  // like one with no replays in it.
  if (screens.entries.empty() && screens.statusText.empty()) {
    DrawLabel("Save a replay when you finish a game.", 480, 240, 21, TextSecondary, true);
  }
  if (!screens.statusText.empty()) DrawLabel(screens.statusText.c_str(), 480, 401, 17, ReplayErrorColour, true);
  if (EntryCount(screens) > RowsPerPage) {
    DrawButton(ReplayPrevious, "Previous", pointer, screens.listOffset > 0);
    DrawButton(ReplayNext, "Next", pointer, screens.listOffset + RowsPerPage < EntryCount(screens));
  }
  DrawButton(ReplayListBack, "Back", pointer);
}

void DrawPlayback(const ReplayScreens& screens, Vector2 pointer, const ScreenCamera& camera) {
  const ReplayPlayer& player = *screens.player;
  // A replay has no orders, inspected planet or path focus, yet the scene takes a pointer to each.
  // These empty ones are static, so they are built once and outlive the drawing.
  static const OrderState noOrders;
  static const InspectedPlanet noInspection;
  static const PathFocus noFocus;
  DrawStarfieldBand(0, 64);
  GalaxyScene scene;
  scene.match = &player.match;
  scene.orders = &noOrders;
  scene.view = &screens.view;
  scene.inspected = &noInspection;
  scene.pathFocus = &noFocus;
  scene.effects = &player.notices;
  scene.camera = camera;
  DrawGalaxy(scene);

  const bool turnBased = player.header.turnBased;
  DrawFittedText(player.header.name.c_str(), {18, 10, 312, 44}, 26, TextPrimary);
  const double first = static_cast<double>(player.header.firstTick);
  const double last = static_cast<double>(player.header.lastTick);
  // Each step button is disabled at its end of the recording, the same limits ReplayPress checks
  // before it steps.
  DrawButton(ReplayStepBack, turnBased ? "-1 turn" : "-5 sec", pointer, player.position > first);
  DrawPrimaryButton(ReplayPlayButton, PlayLabel(player));
  DrawButton(ReplayStepForward, turnBased ? "+1 turn" : "+5 sec", pointer, player.position < last);
  DrawButton(ReplaySpeed, TextFormat("%dx", player.speed), pointer);
  DrawButton(ReplayPlaybackBack, "Back", pointer);
  DrawLabel(ReplayProgressText(player).c_str(), 20, 77, 18, TextSecondary);
  // The outcome replaces the subtitle only at the end, so it is not given away during playback.
  const char* status = AtEnd(player) ? (player.header.victory ? "Victory" : "Defeat") : player.header.subtitle.c_str();
  DrawLabel(status, 480, 77, 18, Accent, true);
}

bool OnPlaybackControls(Vector2 point) {
  for (Rectangle r : {ReplayStepBack, ReplayPlayButton, ReplayStepForward, ReplaySpeed, ReplayPlaybackBack}) {
    if (Pressed(r, point)) return true;
  }
  return false;
}

}  // namespace

// Saving and listing both ask for ReplayFolder when they are called, not when this is built, so
// they work on the same folder.
ReplayStorage DefaultReplayStorage() {
  ReplayStorage storage;
  storage.save = [](const ReplayRecorder& recorder, const std::string& name, const std::string& subtitle,
                    bool victory) { return SaveReplay(recorder, ReplayFolder(), name, subtitle, victory); };
  storage.list = [] { return ListReplays(ReplayFolder()); };
  storage.open = [](const ReplayEntry& entry) { return OpenReplay(entry); };
  return storage;
}

// Turns one typed code point into UTF-8. An empty result means "type nothing": it is given for
// control characters, negative values, surrogates and values above 0x10FFFF, none of which belong
// in a name.
std::string EncodeTypedCharacter(int32_t codepoint) {
  if (codepoint <= 31 || codepoint == 127 || codepoint > 0x10FFFF) return {};
  if (codepoint >= 0xD800 && codepoint <= 0xDFFF) return {};
  const auto c = static_cast<uint32_t>(codepoint);
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes, 5 + 6 bits: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes, 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Four bytes, 3 + 6 + 6 + 6 bits: U+1F680 becomes F0 9F 9A 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Removes a whole UTF-8 character, not one byte. Continuation bytes have the form 10xxxxxx, so
// they go first and the lead byte after them: "A" followed by C3 A9 loses A9, then C3, and leaves
// "A".
void RemoveLastCharacter(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty()) text.pop_back();
}

void OpenSaveDialog(ReplayScreens& screens, const FinishedMatch& finished) {
  Reset(screens, ReplayPage::NameDialog);
  // The suggested name counts as selected: the first character typed replaces it instead of being
  // added to it.
  screens.replaceOnType = true;
  if (finished.campaign) {
    screens.subtitle = TextFormat("Universe %d / Level %d", finished.universe, finished.level);
  } else {
    screens.subtitle = finished.online ? "Online" : "Custom Game";
  }
  // Copied before the difficulty is added, so the suggested name is the shorter text: "Custom
  // Game", while the subtitle goes on with " / " and the difficulty.
  screens.nameText = screens.subtitle;
  const Match* match = finished.match;
  if (!finished.online && match) {
    screens.subtitle += " / ";
    screens.subtitle += DifficultyName(match->difficulty);
  }
  // A missing or unfinished match is saved as no victory.
  screens.victory = match && match->result.over && match->result.winner == 1;
  // The dialog keeps a copy of its own, so what is saved does not depend on the match's recorder
  // after this point.
  if (finished.recorder) screens.recorder = *finished.recorder;
  // Only an online match leaves a mark. Without one, SaveNamedReplay accepts whatever match is
  // current.
  screens.savedMark = finished.online ? finished.onlineMatch : std::nullopt;
}

void OpenReplayList(ReplayScreens& screens, const ReplayStorage& storage) {
  Reset(screens, ReplayPage::List);
  // An unset list function and a failed read both end as nullopt and show the error. A list that
  // was read but is empty is no error.
  std::optional<std::vector<ReplayEntry>> entries = storage.list ? storage.list() : std::nullopt;
  if (entries) {
    screens.entries = std::move(*entries);
  } else {
    screens.statusText = ReplayListFailed;
  }
}

void CloseReplayScreens(ReplayScreens& screens) { Reset(screens, ReplayPage::Closed); }

void TypeReplayName(ReplayScreens& screens, int32_t codepoint) {
  const std::string bytes = EncodeTypedCharacter(codepoint);
  // A refused character returns before the suggestion is cleared, so a stray control key does not
  // lose it.
  if (bytes.empty()) return;
  if (screens.replaceOnType) screens.nameText.clear();
  screens.replaceOnType = false;
  // The limit is in bytes, not characters. A character that does not fit is left out whole, so the
  // name never ends in half a UTF-8 sequence.
  if (screens.nameText.size() + bytes.size() <= MaxReplayNameBytes) screens.nameText += bytes;
}

void BackspaceReplayName(ReplayScreens& screens) {
  if (!screens.nameText.empty()) {
    // Backspace on the untouched suggestion clears all of it; after that, or once something was
    // typed, it takes one character at a time.
    if (screens.replaceOnType) {
      screens.nameText.clear();
    } else {
      RemoveLastCharacter(screens.nameText);
    }
  }
  screens.replaceOnType = false;
}

ReplayAction SaveNamedReplay(ReplayScreens& screens, const std::optional<int64_t>& currentMatch,
                             const ReplayStorage& storage) {
  if (screens.page != ReplayPage::NameDialog || !NameValid(screens)) return ReplayAction::None;
  if (!storage.save || !storage.save(screens.recorder, screens.nameText, screens.subtitle, screens.victory)) {
    // The dialog stays open with its name and recorder, so the player can try again.
    screens.statusText = ReplaySaveFailed;
    return ReplayAction::None;
  }
  // Online, the room may have moved on to another match while the dialog was
  // open; only the match it was opened for counts as saved.
  const bool same = screens.savedMark == currentMatch || !screens.savedMark;
  // Must follow the comparison above, because it clears savedMark.
  Reset(screens, ReplayPage::Closed);
  // The replay is stored in either case. If the dialog was opened for match 7 and the room is now
  // at match 8, None keeps the caller from marking match 8 as saved.
  return same ? ReplayAction::MarkSaved : ReplayAction::None;
}

ReplayAction ReplayKeyboard(ReplayScreens& screens, const ReplayKeys& keys, const std::optional<int64_t>& currentMatch,
                            const ReplayStorage& storage) {
  if (screens.page != ReplayPage::NameDialog) return ReplayAction::None;
  // Within one frame the characters go in first, then the backspaces, then Enter, so Enter saves
  // the name with all of that frame's typing applied.
  for (int32_t c : keys.characters) TypeReplayName(screens, c);
  for (int32_t i = 0; i < keys.backspaces; ++i) BackspaceReplayName(screens);
  if (keys.enter) return SaveNamedReplay(screens, currentMatch, storage);
  return ReplayAction::None;
}

// Returns whether the key was used, so false leaves it free for the caller.
bool ReplayPlayKey(ReplayScreens& screens) {
  if (screens.page != ReplayPage::Playback || !screens.player) return false;
  TogglePlay(*screens.player);
  return true;
}

ReplayAction ReplayPress(ReplayScreens& screens, Vector2 point, const std::optional<int64_t>& currentMatch,
                         const ReplayStorage& storage) {
  switch (screens.page) {
    case ReplayPage::NameDialog:
      if (Pressed(ReplayCancel, point)) {
        Reset(screens, ReplayPage::Closed);
      } else if (Pressed(ReplaySaveButton, point)) {
        return SaveNamedReplay(screens, currentMatch, storage);
      }
      return ReplayAction::None;
    case ReplayPage::List: {
      const int32_t shown = std::min(RowsPerPage, EntryCount(screens) - screens.listOffset);
      for (int32_t i = 0; i < shown; ++i) {
        if (!Pressed(ReplayRow(i), point)) continue;
        const ReplayEntry& entry = screens.entries[static_cast<size_t>(screens.listOffset + i)];
        std::optional<ReplayPlayer> player = storage.open ? storage.open(entry) : std::nullopt;
        // A replay that does not open leaves the list as it was, with the error below it, and the
        // other rows can still be pressed.
        if (!player) {
          screens.statusText = ReplayOpenFailed;
          return ReplayAction::None;
        }
        // The entries and the offset are kept, so "Back" from playback returns to the same page of
        // the list.
        screens.player = std::move(player);
        screens.page = ReplayPage::Playback;
        screens.statusText.clear();
        screens.dragging = false;
        screens.view.floating = true;
        // Needs the planets of the replay just opened, so the player must already be in place.
        screens.view.ResetView(screens.player->match.planets);
        return ReplayAction::None;
      }
      const bool paged = EntryCount(screens) > RowsPerPage;
      // Both tests keep the offset on a page that exists. With 9 entries it goes 0, 4, 8 and
      // stops, since 8 + 4 is not below 9; going back it stops at 0.
      if (paged && Pressed(ReplayPrevious, point) && screens.listOffset >= RowsPerPage) {
        screens.listOffset -= RowsPerPage;
      } else if (paged && Pressed(ReplayNext, point) && screens.listOffset + RowsPerPage < EntryCount(screens)) {
        screens.listOffset += RowsPerPage;
      } else if (Pressed(ReplayListBack, point)) {
        Reset(screens, ReplayPage::Closed);
      }
      return ReplayAction::None;
    }
    case ReplayPage::Playback: {
      // The player is present here as long as page and player change together: opening a row sets
      // both, and "Back" below clears both.
      ReplayPlayer& player = *screens.player;
      if (Pressed(ReplayStepBack, point)) {
        if (player.position > static_cast<double>(player.header.firstTick)) StepBack(player);
      } else if (Pressed(ReplayPlayButton, point)) {
        TogglePlay(player);
      } else if (Pressed(ReplayStepForward, point)) {
        if (!AtEnd(player)) StepForward(player);
      } else if (Pressed(ReplaySpeed, point)) {
        CycleSpeed(player);
      } else if (Pressed(ReplayPlaybackBack, point)) {
        screens.player.reset();
        screens.page = ReplayPage::List;
        screens.dragging = false;
      } else if (!OnPlaybackControls(point) && Pressed(screens.view.MapArea(), point)) {
        // A drag starts only inside the map area and off the buttons. The starting point is kept
        // because ReplayPointerMove works from the last position.
        screens.dragging = true;
        screens.dragLast = point;
      }
      return ReplayAction::None;
    }
    case ReplayPage::Closed: break;
  }
  return ReplayAction::None;
}

void ReplayPointerMove(ReplayScreens& screens, Vector2 point) {
  if (!screens.dragging || screens.page != ReplayPage::Playback) return;
  // A zoom factor of 1 makes this a plain pan from the last point to the new one. dragLast has to
  // follow, or the next move would count the same distance again.
  screens.view.ZoomAt(screens.dragLast, point, 1.0f);
  screens.dragLast = point;
}

void ReplayPointerRelease(ReplayScreens& screens) { screens.dragging = false; }

// The wheel is ignored during a drag and outside the map area.
void ReplayWheel(ReplayScreens& screens, Vector2 point, float steps) {
  if (screens.page != ReplayPage::Playback || screens.dragging || steps == 0.0f) return;
  if (!Pressed(screens.view.MapArea(), point)) return;
  // The power makes opposite turns cancel out: one step up is 1.25, one step down 0.8, and two
  // steps up 1.5625.
  screens.view.ZoomAt(point, point, std::pow(1.25f, steps));
}

void ReplayScreensFrame(ReplayScreens& screens, double elapsedMs) {
  if (screens.page == ReplayPage::Playback && screens.player) ReplayFrame(*screens.player, elapsedMs);
}

// Tells whether the picture still changes by itself. A paused replay does not, except at the end,
// where the notices left over still have to run out.
bool ReplayAnimating(const ReplayScreens& screens) {
  if (screens.page != ReplayPage::Playback || !screens.player) return false;
  const ReplayPlayer& player = *screens.player;
  return player.playing || (AtEnd(player) && !player.notices.empty());
}

std::string ReplayProgressText(const ReplayPlayer& player) {
  const auto position = static_cast<int64_t>(std::floor(player.position));
  const int64_t last = player.header.lastTick;
  if (player.header.turnBased) {
    // A turn is 20 ticks and a started turn counts as a whole one: a last tick of 45 gives 64 / 20
    // = 3 turns. The max shows at least one turn for an empty recording.
    const int64_t turns = std::max<int64_t>(1, (last + 19) / 20);
    // Tick 20 already belongs to turn 2. The min matters at the very end: with a last tick of 40
    // there are 2 turns, but 40 / 20 + 1 would say 3.
    const int64_t turn = std::min(position / 20 + 1, turns);
    return TextFormat("%s %lld / %lld", "Turn", static_cast<long long>(turn), static_cast<long long>(turns));
  }
  // Real time runs at 10 ticks a second, and part of a second is dropped: position 57 shows 5.
  return TextFormat("%s %lld / %lld", "Seconds", static_cast<long long>(position / 10),
                    static_cast<long long>(last / 10));
}

std::string ReplayRowDetail(const ReplayEntry& entry) {
  return TextFormat("%s   /   %s   /   %s", entry.header.subtitle.c_str(), entry.header.turnBased ? "Turn-based" : "Real-time",
                    entry.header.victory ? "Victory" : "Defeat");
}

// Rows are 62 high and 74 apart. The fourth ends at 102 + 222 + 62 = 386, just above the status
// line at 401.
Rectangle ReplayRow(int32_t i) { return {190, 102.0f + 74.0f * static_cast<float>(i), 580, 62}; }

void DrawReplayScreens(const ReplayScreens& screens, Vector2 pointer, const ScreenCamera& camera) {
  switch (screens.page) {
    case ReplayPage::NameDialog: DrawNameDialog(screens, pointer); break;
    case ReplayPage::List: DrawList(screens, pointer); break;
    case ReplayPage::Playback:
      // DrawPlayback uses the player without testing it, so the test has to be made here.
      if (screens.player) DrawPlayback(screens, pointer, camera);
      break;
    case ReplayPage::Closed: break;
  }
}

Rectangle FinishedMatchReplayButton(bool campaignOrOnline, bool playAgainChosenMap) {
  // Campaign and online matches share one place; playAgainChosenMap matters only for the others.
  if (campaignOrOnline) return {387, 315, 186, 44};
  return {387, playAgainChosenMap ? 286.0f : 487.0f, 186, 44};
}

const char* FinishedMatchReplayLabel(bool saved) { return saved ? "View replays" : "Save replay"; }

void DrawFinishedMatchReplayButton(Rectangle rect, bool saved, Vector2 pointer) {
  DrawButton(rect, FinishedMatchReplayLabel(saved), pointer);
}

// This function and the ones below unpack every field by name. A field added to the struct then
// stops the build until it is named here too, which is the moment to add it to the digest as well.
void DigestFields(StateDigest& d, const ReplayHeader& header) {
  const auto& [name, subtitle, turnBased, victory, firstTick, lastTick] = header;
  d.Add(name, subtitle, turnBased, victory, firstTick, lastTick);
}

void DigestFields(StateDigest& d, const ReplayEntry& entry) {
  const auto& [path, header] = entry;
  d.Add(path, header);
}

void DigestFields(StateDigest& d, const ReplayPlayer& player) {
  const auto& [entry, recorder, match, cachedKeyframe, position, playing, speed, notices] = player;
  d.Add(entry, recorder, match, cachedKeyframe, position, playing, speed, notices);
}

void DigestFields(StateDigest& d, const ReplayScreens& screens) {
  const auto& [page, entries, listOffset, statusText, nameText, replaceOnType, subtitle, victory, recorder, savedMark,
               player, view, dragging, dragLast] = screens;
  d.Add(page, entries, listOffset, statusText, nameText, replaceOnType, subtitle, victory, recorder, savedMark);
  d.Add(player, view, dragging, dragLast);
}

}  // namespace varnstar
