#include "app/layers.h"

#include <algorithm>
#include <array>

namespace varnstar {

namespace {

// Top first. What is drawn later covers what is drawn before, and input
// goes to what the player sees on top: the update notice takes every press
// while it shows; the Friends screen or its notice and buttons come over
// any screen; the victory screen and the full-canvas pages (replays, My
// Maps, the setups, the online pages, the main menu) hide everything
// under them; Options comes over the main menu or the match; the finished
// match's replay button, the campaign pages and the result dialogs come
// over the match, which is always at the bottom.
constexpr std::array<const Layer*, 19> Layers = {
    &UpdateNoticeLayer,   &FriendsScreenLayer, &NoticeStripLayer,    &FriendsButtonsLayer, &VictoryLayer,
    &ReplaysLayer,        &MyMapsLayer,        &RoomSetupLayer,      &OnlineMenuLayer,     &CustomSetupLayer,
    &OptionsLayer,        &MainMenuLayer,      &ReplayButtonLayer,   &LeaderboardLayer,    &CampaignLayer,
    &CampaignResultLayer, &PlayAgainLayer,     &LobbyOverMatchLayer, &MatchLayer,
};

}  // namespace

bool FrameKeys::Has(int32_t key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

std::span<const Layer* const> ScreenLayers() { return Layers; }

std::vector<const Layer*> LayersDrawn(const ScreenFrame& frame) {
  std::vector<const Layer*> drawn;
  for (const Layer* layer : Layers) {
    if (!layer->shown(frame)) continue;
    drawn.push_back(layer);
    if (layer->opaque) break;
  }
  std::reverse(drawn.begin(), drawn.end());
  return drawn;
}

void DrawLayers(const ScreenFrame& frame) {
  // Taken before drawing: layers change state only through input, and
  // each is drawn as it stood when the frame began.
  for (const Layer* layer : LayersDrawn(frame)) layer->draw(frame);
}

bool DispatchLayerPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value) {
  for (const Layer* layer : Layers) {
    if (layer->pointer != nullptr && layer->shown(frame) && layer->pointer(frame, kind, point, value)) return true;
  }
  return false;
}

bool LayerText(const ScreenFrame& frame, const FrameKeys& keys) {
  for (const Layer* layer : Layers) {
    if (layer->text != nullptr && layer->shown(frame) && layer->text(frame, keys)) return true;
  }
  return false;
}

bool LayerEscape(const ScreenFrame& frame) {
  for (const Layer* layer : Layers) {
    if (layer->escape != nullptr && layer->shown(frame) && layer->escape(frame)) return true;
  }
  return false;
}

void LayerCommand(const ScreenFrame& frame, KeyCommand command) {
  if (command == KeyCommand::Back) {
    LayerEscape(frame);
    return;
  }
  for (const Layer* layer : Layers) {
    if (!layer->shown(frame)) continue;
    if (layer->command != nullptr && layer->command(frame, command)) return;
    if (layer->coversMatch) return;
  }
}

bool LayersCoverMatch(const ScreenFrame& frame) {
  return std::any_of(Layers.begin(), Layers.end(),
                     [&](const Layer* layer) { return layer->coversMatch && layer->shown(frame); });
}

std::optional<int> LayersIdleWaitMs(const ScreenFrame& frame, bool focused) {
  for (const Layer* layer : Layers) {
    if (layer->idleWaitMs == nullptr || !layer->shown(frame)) continue;
    if (std::optional<int> wait = layer->idleWaitMs(frame, focused)) return wait;
  }
  return std::nullopt;
}

bool LayersAwaitAnswers(const ScreenFrame& frame) {
  return std::any_of(Layers.begin(), Layers.end(), [&](const Layer* layer) {
    return layer->awaitsAnswers != nullptr && layer->shown(frame) && layer->awaitsAnswers(frame);
  });
}

}  // namespace varnstar
