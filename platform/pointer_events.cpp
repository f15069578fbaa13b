/*
 * Turns raw pointer and wheel reports into a first-in, first-out queue of events whose positions
 * are fractions of the client area. Pointer decides what a report means from the held primary
 * pointer and the open pinch, Queue stores the result and Poll takes the oldest one out. A pinch
 * exists only while the primary is held, so every path that lets the primary go ends the pinch
 * first.
 */
#include "platform/pointer_events.h"

#include <cmath>

namespace varnstar {

void PointerTracker::Queue(const InputEvent& event) {
  // A move to where the last queued move already went adds nothing.
  if (event.kind == PointerKind::Move && !queue_.empty()) {
    const InputEvent& back = queue_.back();
    if (back.kind == PointerKind::Move && back.x == event.x && back.y == event.y) return;
  }
  queue_.push_back(event);
}

void PointerTracker::QueuePinch(PointerKind kind, float width, float height) {
  InputEvent event;
  event.kind = kind;
  // The sum over twice the width is the midpoint as a fraction: x of 100 and 300 in a width of 800
  // gives 400 / 1600 = 0.25.
  event.x = (primaryX_ + secondaryX_) / (2.0f * width);
  event.y = (primaryY_ + secondaryY_) / (2.0f * height);
  if (kind != PointerKind::PinchEnd) event.value = std::hypot(primaryX_ - secondaryX_, primaryY_ - secondaryY_);
  Queue(event);
}

void PointerTracker::CancelAll() {
  if (pinch_) {
    Queue({PointerKind::PinchEnd, 0.0f, 0.0f, 0.0f});
    pinch_ = false;
  }
  if (primaryDown_) {
    Queue({PointerKind::Cancel, 0.0f, 0.0f, 0.0f});
    primaryDown_ = false;
  }
}

void PointerTracker::EndPinch() {
  if (!pinch_) return;
  Queue({PointerKind::PinchEnd, 0.0f, 0.0f, 0.0f});
  pinch_ = false;
}

void PointerTracker::Pointer(int32_t id, PointerAction action, bool primary, float x, float y, float width,
                             float height) {
  // Written as a negated test so that a NaN size is caught along with zero and negative ones.
  if (!(width > 0.0f) || !(height > 0.0f)) {
    CancelAll();
    return;
  }
  if (action == PointerAction::Down) {
    // Only a press has to start inside the area; later moves and the release count anywhere, so a
    // drag that leaves the window still ends.
    if (x < 0.0f || y < 0.0f || x >= width || y >= height) return;
    if (!primary) {
      // The mouse never anchors a pinch; only a second finger does.
      if (primaryDown_ && primaryId_ != MousePointerId && !pinch_ && id != primaryId_) {
        secondaryId_ = id;
        secondaryX_ = x;
        secondaryY_ = y;
        pinch_ = true;
        QueuePinch(PointerKind::PinchStart, width, height);
      }
      return;
    }
    if (primaryDown_) return;
    primaryId_ = id;
    primaryDown_ = true;
  }
  if (pinch_ && id == secondaryId_ && action != PointerAction::Down) {
    secondaryX_ = x;
    secondaryY_ = y;
    if (action == PointerAction::Up) {
      EndPinch();
    } else {
      QueuePinch(PointerKind::PinchUpdate, width, height);
    }
    return;
  }
  if (!primaryDown_ || id != primaryId_) return;
  primaryX_ = x;
  primaryY_ = y;
  if (pinch_) {
    // PinchEnd goes in ahead of the Release queued below.
    if (action == PointerAction::Up) {
      EndPinch();
    } else {
      QueuePinch(PointerKind::PinchUpdate, width, height);
    }
  }
  PointerKind kind = PointerKind::Move;
  if (action == PointerAction::Down) kind = PointerKind::Press;
  if (action == PointerAction::Up) kind = PointerKind::Release;
  Queue({kind, x / width, y / height, 0.0f});
  if (action == PointerAction::Up) primaryDown_ = false;
}

void PointerTracker::Wheel(float x, float y, float notches, float width, float height) {
  if (!(width > 0.0f) || !(height > 0.0f)) return;
  Queue({PointerKind::Wheel, x / width, y / height, notches});
}

std::optional<InputEvent> PointerTracker::Poll() {
  if (queue_.empty()) return std::nullopt;
  InputEvent event = queue_.front();
  queue_.pop_front();
  return event;
}

}  // namespace varnstar
