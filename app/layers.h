#pragma once
// The screen model of the game: every screen and overlay is a layer, and
// one list (app/layers.cpp) states their precedence once. Input walks the
// list from the top, drawing goes from the bottom; the keyboard queues are
// drained once a frame and offered to the layers from the top. A new
// screen is one entry in that list.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/screen_flow.h"
#include "platform/pointer_events.h"

namespace varnstar {

// The keys that are not typing: what a press on a screen's own button
// would do (Escape goes to the layers' Escape instead).
enum class KeyCommand { TurnButton, Back, Preset25, Preset50, Preset100, ZoomIn, ZoomOut };

// One frame's keyboard, taken from raylib's queues in one place (a press
// and its release can both fall inside one idle wait, so the per-frame key
// state would miss it).
struct FrameKeys {
  std::vector<int32_t> keys;        // raylib key codes, in the order pressed
  std::vector<int32_t> characters;  // typed characters, in order
  bool backspaceRepeat = false;     // Backspace is held and repeats this frame
  bool Has(int32_t key) const;
};

struct Layer {
  const char* name;
  // The layer is on screen this frame.
  bool (*shown)(const ScreenFrame& frame);
  // It fills the canvas: nothing under it is drawn.
  bool opaque;
  // It hides the match from the keys (turn button, presets, zoom).
  bool coversMatch;
  void (*draw)(const ScreenFrame& frame);
  // True when the event was taken; the layers below never see it.
  bool (*pointer)(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value);
  // Typing: true when the layer took the frame's keyboard whole (a text
  // field, or a page that takes every key). The others see key commands.
  bool (*text)(const ScreenFrame& frame, const FrameKeys& keys);
  // A key command other than Escape; true when the layer answered it.
  bool (*command)(const ScreenFrame& frame, KeyCommand command);
  // Escape: closes the layer's open list, dialog or overlay, else goes back
  // one page, as its own "Back", "Cancel" or "Done" would. True when taken.
  bool (*escape)(const ScreenFrame& frame);
  // How long the loop may sleep while the layer shows, when the layer
  // decides it (its own animation or a held control).
  std::optional<int> (*idleWaitMs)(const ScreenFrame& frame, bool focused);
  // It shows answers that arrive without any window event, so the loop
  // must look often.
  bool (*awaitsAnswers)(const ScreenFrame& frame);
};

// The layers from the top down. The order is the precedence of the game's
// screens; each layer's `shown` says only what is true of it alone.
std::span<const Layer* const> ScreenLayers();

// The shown layers from the topmost opaque one upwards, bottom first: what
// DrawLayers draws, in its order.
std::vector<const Layer*> LayersDrawn(const ScreenFrame& frame);
void DrawLayers(const ScreenFrame& frame);
// Offers a pointer event from the top; false when no layer took it.
bool DispatchLayerPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value);
// Offers the frame's keyboard from the top; true when a layer that takes
// text took it all (else the keys are key commands, app/key_input.h).
bool LayerText(const ScreenFrame& frame, const FrameKeys& keys);
// Escape from the top; false when no layer took it.
bool LayerEscape(const ScreenFrame& frame);
// A key command other than Escape, from the top down to the first layer
// that answers it or covers the match.
void LayerCommand(const ScreenFrame& frame, KeyCommand command);
// A shown layer hides the match from the keys.
bool LayersCoverMatch(const ScreenFrame& frame);
// The wait the topmost deciding layer asks for, if any.
std::optional<int> LayersIdleWaitMs(const ScreenFrame& frame, bool focused);
// A shown layer waits for answers from a server.
bool LayersAwaitAnswers(const ScreenFrame& frame);

// The layers of each part of the game, listed in app/layers.cpp.
extern const Layer UpdateNoticeLayer;    // app/screen_flow.cpp
extern const Layer MatchLayer;           // app/screen_flow.cpp
extern const Layer FriendsScreenLayer;   // app/friends_flow.cpp
extern const Layer NoticeStripLayer;     // app/friends_flow.cpp
extern const Layer FriendsButtonsLayer;  // app/friends_flow.cpp
extern const Layer OnlineMenuLayer;      // app/online_flow.cpp
extern const Layer LobbyOverMatchLayer;  // app/online_flow.cpp
extern const Layer VictoryLayer;         // app/menu_flow.cpp, as the rest
extern const Layer ReplaysLayer;
extern const Layer MyMapsLayer;
extern const Layer RoomSetupLayer;
extern const Layer CustomSetupLayer;
extern const Layer OptionsLayer;
extern const Layer MainMenuLayer;
extern const Layer ReplayButtonLayer;
extern const Layer LeaderboardLayer;
extern const Layer CampaignLayer;
extern const Layer CampaignResultLayer;
extern const Layer PlayAgainLayer;

}  // namespace varnstar
