#pragma once
// Pointer input as the game's screens take it: a small set of events that a
// window layer queues (mouse, pen and touch alike, and two-finger pinches),
// and the tracker that turns raw pointer reports into them. Positions are
// fractions of the window's client area (0 .. 1). Nothing here knows about
// windows; the window layers in platform/window/ feed the tracker.

#include <cstdint>
#include <deque>
#include <optional>

namespace varnstar {

enum class PointerKind : int32_t {
  Press = 0,
  Move = 1,
  Release = 2,
  Cancel = 3,
  PinchStart = 4,
  PinchUpdate = 5,
  PinchEnd = 6,
  Wheel = 7,
};

struct InputEvent {
  PointerKind kind = PointerKind::Press;
  float x = 0.0f;
  float y = 0.0f;
  // Wheel: notches. Pinch start and update: the distance of the two
  // pointers in client pixels. Otherwise 0.
  float value = 0.0f;
};

enum class PointerAction { Down, Update, Up };

inline constexpr int32_t MousePointerId = -1;

// Turns raw pointer reports into queued events: one primary pointer that
// presses, moves and releases, and a second touch that makes a pinch. The
// window layer feeds it; the main loop drains it once a frame.
class PointerTracker {
 public:
  // x, y in client pixels; the client area is width x height pixels.
  void Pointer(int32_t id, PointerAction action, bool primary, float x, float y, float width, float height);
  void Wheel(float x, float y, float notches, float width, float height);
  // Focus or capture lost: an open pinch ends, a held pointer is cancelled.
  void CancelAll();
  // Only the second touch of a pinch went away.
  void EndPinch();

  std::optional<InputEvent> Poll();
  bool Empty() const { return queue_.empty(); }
  bool PrimaryDown() const { return primaryDown_; }
  bool PrimaryIsMouse() const { return primaryId_ == MousePointerId; }
  int32_t PrimaryId() const { return primaryId_; }
  bool PinchActive() const { return pinch_; }
  int32_t SecondaryId() const { return secondaryId_; }

 private:
  void Queue(const InputEvent& event);
  void QueuePinch(PointerKind kind, float width, float height);

  std::deque<InputEvent> queue_;
  bool primaryDown_ = false;
  int32_t primaryId_ = MousePointerId;
  float primaryX_ = 0.0f, primaryY_ = 0.0f;
  bool pinch_ = false;
  int32_t secondaryId_ = 0;
  float secondaryX_ = 0.0f, secondaryY_ = 0.0f;
};

}  // namespace varnstar
