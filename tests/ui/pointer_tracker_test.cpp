// The pointer events the window hook queues: what the match screen receives
// for clicks, drags, focus loss and two-finger pinches.

#include <gtest/gtest.h>

#include <vector>

#include "platform/pointer_events.h"

namespace varnstar {
namespace {

// Polls until the tracker returns an empty optional, so the queue is empty afterwards and a later
// Drain in the same test sees only what was queued since.
std::vector<InputEvent> Drain(PointerTracker& t) {
  std::vector<InputEvent> out;
  while (auto e = t.Poll()) out.push_back(*e);
  return out;
}

// Keeps only the kinds, so one comparison checks the number of events and their order together.
std::vector<PointerKind> Kinds(const std::vector<InputEvent>& events) {
  std::vector<PointerKind> kinds;
  for (const InputEvent& e : events) kinds.push_back(e.kind);
  return kinds;
}

// The window size handed over with each position. Events carry fractions of it: 200 of 800 across
// and 100 of 400 down both come out as 0.25.
constexpr float W = 800, H = 400;

TEST(PointerTracker, ClickIsPressAndReleaseAtTheSameFraction) {
  PointerTracker t;
  t.Pointer(MousePointerId, PointerAction::Down, true, 200, 100, W, H);
  t.Pointer(MousePointerId, PointerAction::Up, true, 200, 100, W, H);
  const auto events = Drain(t);
  ASSERT_EQ(Kinds(events), (std::vector<PointerKind>{PointerKind::Press, PointerKind::Release}));
  EXPECT_FLOAT_EQ(events[0].x, 0.25f);
  EXPECT_FLOAT_EQ(events[0].y, 0.25f);
  EXPECT_FLOAT_EQ(events[1].x, events[0].x);
  EXPECT_FLOAT_EQ(events[1].y, events[0].y);
}

// Of the four updates, the first comes before the press and the third repeats x = 20, so only the
// steps to 20 and 30 become moves.
TEST(PointerTracker, RepeatedMovesToOnePlaceQueueOnceAndMovesNeedAPress) {
  PointerTracker t;
  t.Pointer(MousePointerId, PointerAction::Update, true, 10, 10, W, H);  // not down: ignored
  t.Pointer(MousePointerId, PointerAction::Down, true, 10, 10, W, H);
  t.Pointer(MousePointerId, PointerAction::Update, true, 20, 10, W, H);
  t.Pointer(MousePointerId, PointerAction::Update, true, 20, 10, W, H);
  t.Pointer(MousePointerId, PointerAction::Update, true, 30, 10, W, H);
  EXPECT_EQ(Kinds(Drain(t)), (std::vector<PointerKind>{PointerKind::Press, PointerKind::Move, PointerKind::Move}));
}

// CancelAll ends the hold itself, so the button's later Up finds nothing pressed and adds no event
// after the Cancel.
TEST(PointerTracker, FocusLossCancelsAHeldButtonAndNoReleaseFollows) {
  PointerTracker t;
  t.Pointer(MousePointerId, PointerAction::Down, true, 10, 10, W, H);
  t.CancelAll();
  t.Pointer(MousePointerId, PointerAction::Up, true, 10, 10, W, H);
  EXPECT_EQ(Kinds(Drain(t)), (std::vector<PointerKind>{PointerKind::Press, PointerKind::Cancel}));
  t.CancelAll();  // nothing held: nothing queued
  EXPECT_TRUE(t.Empty());
}

// The pinch value is the finger distance in pixels, while x is a fraction of the width. Fingers at
// 100 and 300 give 300 - 100 = 200 with the midpoint at 200 / 800; moving the second to 500 gives
// 400.
TEST(PointerTracker, SecondFingerPinchesAndEitherLiftEndsIt) {
  PointerTracker t;
  t.Pointer(7, PointerAction::Down, true, 100, 100, W, H);
  t.Pointer(8, PointerAction::Down, false, 300, 100, W, H);
  t.Pointer(8, PointerAction::Update, false, 500, 100, W, H);
  t.Pointer(8, PointerAction::Up, false, 500, 100, W, H);  // first finger stays down
  // The first finger is still held after the pinch, so its next update is an ordinary move again.
  t.Pointer(7, PointerAction::Update, true, 120, 100, W, H);
  auto events = Drain(t);
  ASSERT_EQ(Kinds(events), (std::vector<PointerKind>{PointerKind::Press, PointerKind::PinchStart,
                                                      PointerKind::PinchUpdate, PointerKind::PinchEnd,
                                                      PointerKind::Move}));
  EXPECT_FLOAT_EQ(events[1].value, 200.0f);
  EXPECT_FLOAT_EQ(events[1].x, 200.0f / W);
  EXPECT_FLOAT_EQ(events[2].value, 400.0f);

  // Lifting the first finger during a pinch: pinch end, then the release.
  t.Pointer(8, PointerAction::Down, false, 300, 100, W, H);
  t.Pointer(7, PointerAction::Up, true, 120, 100, W, H);
  EXPECT_EQ(Kinds(Drain(t)), (std::vector<PointerKind>{PointerKind::PinchStart, PointerKind::PinchEnd,
                                                        PointerKind::Release}));
}

// With the mouse button held, a finger going down starts no pinch and no second press either.
TEST(PointerTracker, TheMouseNeverAnchorsAPinch) {
  PointerTracker t;
  t.Pointer(MousePointerId, PointerAction::Down, true, 100, 100, W, H);
  t.Pointer(3, PointerAction::Down, false, 300, 100, W, H);
  EXPECT_EQ(Kinds(Drain(t)), std::vector<PointerKind>{PointerKind::Press});
}

TEST(PointerTracker, MinimisedWindowIgnoresTheWheelAndCancelsPointers) {
  PointerTracker t;
  // A window of size 0 by 0 has no fractions to give, so the wheel turn is dropped.
  t.Wheel(10, 10, 1.0f, 0, 0);
  EXPECT_TRUE(t.Empty());
  t.Wheel(400, 100, -2.0f, W, H);
  auto events = Drain(t);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, PointerKind::Wheel);
  EXPECT_FLOAT_EQ(events[0].value, -2.0f);
  EXPECT_FLOAT_EQ(events[0].x, 0.5f);
  t.Pointer(MousePointerId, PointerAction::Down, true, 10, 10, W, H);
  // While a pointer is held, an update with a zero window size becomes a Cancel instead of a Move.
  t.Pointer(MousePointerId, PointerAction::Update, true, 20, 10, 0, 0);
  EXPECT_EQ(Kinds(Drain(t)), (std::vector<PointerKind>{PointerKind::Press, PointerKind::Cancel}));
}

}  // namespace
}  // namespace varnstar
