#pragma once
// The three screens around replays: naming and saving the replay of a
// finished match, the list of saved replays, and playback with its controls.
// The files themselves are storage's (storage/replay_files.h); playback
// timing is sim/replay.h's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "raylib.h"
#include "sim/replay.h"
#include "storage/replay_files.h"
#include "ui/canvas.h"
#include "ui/map_view.h"
#include "ui/state_digest.h"

namespace varnstar {

enum class ReplayPage { Closed, NameDialog, List, Playback };

struct ReplayScreens {
  ReplayPage page = ReplayPage::Closed;
  std::vector<ReplayEntry> entries;
  int32_t listOffset = 0;  // a multiple of 4
  std::string statusText;
  std::string nameText;  // UTF-8, at most 64 bytes
  bool replaceOnType = false;
  std::string subtitle;
  bool victory = false;
  ReplayRecorder recorder;  // copied when the dialog opened
  std::optional<int64_t> savedMark;  // online match the dialog is for; none locally
  std::optional<ReplayPlayer> player;
  MapView view;  // the playback map camera
  bool dragging = false;
  Vector2 dragLast{};
};

// What the save dialog is opened for.
struct FinishedMatch {
  const Match* match = nullptr;
  const ReplayRecorder* recorder = nullptr;
  bool online = false;
  std::optional<int64_t> onlineMatch;  // the online client's match identity
  bool campaign = false;
  int32_t universe = 0;
  int32_t level = 0;
};

// Where the screens read and write; tests put stand-ins here.
struct ReplayStorage {
  std::function<bool(const ReplayRecorder&, const std::string& name, const std::string& subtitle, bool victory)> save;
  std::function<std::optional<std::vector<ReplayEntry>>()> list;
  std::function<std::optional<ReplayPlayer>(const ReplayEntry&)> open;
};
ReplayStorage DefaultReplayStorage();

inline constexpr const char* ReplaySaveFailed = "Could not save the replay. Please retry.";
inline constexpr const char* ReplayListFailed = "Could not read saved replays.";
inline constexpr const char* ReplayOpenFailed = "This replay could not be opened.";
inline constexpr Color ReplayErrorColour{255, 155, 115, 255};

// UTF-8 of one typed character, or nothing for a code that is no character
// (controls, surrogates, beyond U+10FFFF).
std::string EncodeTypedCharacter(int32_t codepoint);
// Removes the last UTF-8 character: its continuation bytes and their lead.
void RemoveLastCharacter(std::string& text);

void OpenSaveDialog(ReplayScreens& screens, const FinishedMatch& finished);
void OpenReplayList(ReplayScreens& screens, const ReplayStorage& storage);
void CloseReplayScreens(ReplayScreens& screens);

// Name entry: each typed character, Backspace (press or key repeat).
void TypeReplayName(ReplayScreens& screens, int32_t codepoint);
void BackspaceReplayName(ReplayScreens& screens);

enum class ReplayAction {
  None,
  MarkSaved,  // the replay of the match on screen is saved: its button reads "View replays"
};

// Saves when the name is valid (otherwise nothing happens). `currentMatch`
// is the online client's match identity now (none locally).
ReplayAction SaveNamedReplay(ReplayScreens& screens, const std::optional<int64_t>& currentMatch,
                             const ReplayStorage& storage);

// Keys of one frame on the name dialog.
struct ReplayKeys {
  std::vector<int32_t> characters;
  int32_t backspaces = 0;
  bool enter = false;
};
ReplayAction ReplayKeyboard(ReplayScreens& screens, const ReplayKeys& keys, const std::optional<int64_t>& currentMatch,
                            const ReplayStorage& storage);

ReplayAction ReplayPress(ReplayScreens& screens, Vector2 point, const std::optional<int64_t>& currentMatch,
                         const ReplayStorage& storage);
// Drags and the wheel pan and zoom the playback map.
void ReplayPointerMove(ReplayScreens& screens, Vector2 point);
void ReplayPointerRelease(ReplayScreens& screens);
void ReplayWheel(ReplayScreens& screens, Vector2 point, float steps);
// Space on the playback page: the play button's press ("Play", "Pause" or
// "Restart"). False when no playback is open, so the key means what it
// means elsewhere.
bool ReplayPlayKey(ReplayScreens& screens);

// Once a frame while playback is shown, with the window focused now and
// before; gaps of a second or more advance nothing.
void ReplayScreensFrame(ReplayScreens& screens, double elapsedMs);
// Whether the playback moves (for the idle wait).
bool ReplayAnimating(const ReplayScreens& screens);

// "Turn %d / %d" or "Seconds %d / %d".
std::string ReplayProgressText(const ReplayPlayer& player);
// "%s   /   %s   /   %s": subtitle, mode, result.
std::string ReplayRowDetail(const ReplayEntry& entry);

// Layout.
inline constexpr Rectangle ReplayNameBox{260, 205, 440, 52};
inline constexpr Rectangle ReplayCancel{270, 373, 200, 46};
inline constexpr Rectangle ReplaySaveButton{490, 373, 200, 46};
Rectangle ReplayRow(int32_t i);  // 0 .. 3
inline constexpr Rectangle ReplayPrevious{212, 430, 130, 46};
inline constexpr Rectangle ReplayNext{618, 430, 130, 46};
inline constexpr Rectangle ReplayListBack{390, 430, 180, 46};
inline constexpr Rectangle ReplayStepBack{345, 10, 105, 44};
inline constexpr Rectangle ReplayPlayButton{460, 10, 110, 44};
inline constexpr Rectangle ReplayStepForward{580, 10, 105, 44};
inline constexpr Rectangle ReplaySpeed{698, 10, 95, 44};
inline constexpr Rectangle ReplayPlaybackBack{823, 10, 118, 44};

// `camera` clips the playback map to its area.
void DrawReplayScreens(const ReplayScreens& screens, Vector2 pointer, const ScreenCamera& camera);

// The "Save replay" / "View replays" button over a finished match's result:
// campaign and online results put it at y 315, "Play again?" below its
// buttons (y 286 with a chosen map, 487 with a random one).
Rectangle FinishedMatchReplayButton(bool campaignOrOnline, bool playAgainChosenMap);
const char* FinishedMatchReplayLabel(bool saved);
void DrawFinishedMatchReplayButton(Rectangle rect, bool saved, Vector2 pointer);

// For the picture digest (ui/state_digest.h).
void DigestFields(StateDigest& d, const ReplayHeader& header);
void DigestFields(StateDigest& d, const ReplayEntry& entry);
void DigestFields(StateDigest& d, const ReplayPlayer& player);
void DigestFields(StateDigest& d, const ReplayScreens& screens);

}  // namespace varnstar
