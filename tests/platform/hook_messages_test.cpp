// The Windows input hook's reading of window messages, run on every platform
// through the same numbers and parameter layouts Windows uses.

#include "platform/hook_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace varnstar {
namespace {

namespace m = hook_message;

// The client area lies at (100, 50) on the screen and is 200 x 100 pixels.
constexpr ClientArea Window{true, 200, 100, 100, 50};
// A client area of zero width and height whose position can still be read. A position as a
// fraction of it would divide by zero, so the wheel test expects no event from it.
constexpr ClientArea Minimised{true, 0, 0, 100, 50};

// Packs y into bits 16 to 31 and x into bits 0 to 15. Going through uint16_t first keeps the sign
// bits of a negative x from spilling over y: (-250, -55) becomes 0xFFC9FF06, and the reader has to
// sign-extend both halves to get the numbers back.
int64_t Position(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                              static_cast<uint16_t>(x));
}

// The pointer id takes the low 16 bits and the flags start at bit 16, so a flag constant can be
// passed in unshifted.
uint64_t PointerParam(uint16_t id, uint32_t flags) { return (static_cast<uint64_t>(flags) << 16) | id; }

// The delta sits in bits 16 to 31. A delta of -120 becomes 0xFF88 there, and the uint16_t step
// keeps its sign from filling the bits above.
uint64_t WheelParam(int16_t delta) { return static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16; }

// A contact without the primary flag. In these tests it can join a pinch but never starts a press.
constexpr uint32_t Finger = pointer_flag::FirstButton;
// The same contact marked as primary, the one whose going down gives a press.
constexpr uint32_t FirstFinger = pointer_flag::FirstButton | pointer_flag::Primary;

// One message to feed in, together with the answer the hook is expected to give Windows for it.
struct Message {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  HookAnswer answer;
};

// Runs the messages through one new tracker, so a press made by an early message is still held
// when a later one arrives, and nothing carries over between two calls. The answers are checked
// with EXPECT, so a wrong one is reported with its message number and the events are still
// collected.
std::vector<InputEvent> Feed(const std::vector<Message>& messages, const ClientArea& area = Window) {
  PointerTracker tracker;
  for (const Message& message : messages) {
    EXPECT_EQ(TranslateHookMessage(tracker, message.message, message.wParam, message.lParam, area), message.answer)
        << "message 0x" << std::hex << message.message;
  }
  // Polled only after the last message, so the tracker has to queue its events in the order they
  // arose.
  std::vector<InputEvent> events;
  while (std::optional<InputEvent> event = tracker.Poll()) events.push_back(*event);
  return events;
}

// Reduces events to their kinds so that a test can compare a whole sequence at once. Tests that go
// on to index the events use ASSERT_EQ on the result, since a short list would be read past its
// end.
std::vector<PointerKind> Kinds(const std::vector<InputEvent>& events) {
  std::vector<PointerKind> kinds;
  for (const InputEvent& event : events) kinds.push_back(event.kind);
  return kinds;
}

using K = PointerKind;
using A = HookAnswer;

// Mouse button positions are already relative to the client area, so the window's origin at (100,
// 50) is not subtracted: 50 / 200 and 25 / 100 both give 0.25.
TEST(HookMessages, MouseClickIsPressThenReleaseInClientFractionsAndStillReachesTheLibrary) {
  const auto events = Feed({
      {m::MouseMove, 0, Position(10, 10), A::PassOn},  // no button held: nothing
      {m::LButtonDown, 0, Position(50, 25), A::PassOn},
      {m::LButtonUp, 0, Position(50, 25), A::PassOn},
  });
  ASSERT_EQ(Kinds(events), (std::vector<K>{K::Press, K::Release}));
  EXPECT_FLOAT_EQ(events[0].x, 0.25f);
  EXPECT_FLOAT_EQ(events[0].y, 0.25f);
  EXPECT_FLOAT_EQ(events[1].x, 0.25f);
  EXPECT_FLOAT_EQ(events[1].y, 0.25f);
}

// The button-up after the loss must add nothing, because the cancel has already ended the press.
// Otherwise one press would be ended twice.
TEST(HookMessages, LostCaptureOrFocusCancelsAHeldButtonAndNoReleaseFollows) {
  for (uint32_t loss : {m::CaptureChanged, m::KillFocus, m::CancelMode, m::NcDestroy}) {
    SCOPED_TRACE(loss);
    // NcDestroy is the last message a window receives, so the hook is taken off there while the
    // message itself still goes on.
    const A answer = loss == m::NcDestroy ? A::RemoveAndPassOn : A::PassOn;
    const auto events = Feed({
        {m::LButtonDown, 0, Position(20, 20), A::PassOn},
        {m::MouseMove, 0, Position(30, 20), A::PassOn},
        {loss, 0, 0, answer},
        {m::LButtonUp, 0, Position(30, 20), A::PassOn},
    });
    EXPECT_EQ(Kinds(events), (std::vector<K>{K::Press, K::Move, K::Cancel}));
  }
}

// Here the window's origin does come off first: (150 - 100) / 200 and (75 - 50) / 100 give 0.25,
// and (200, 100) gives 0.5 for both. Enter and leave produce no event but are still answered as
// handled.
TEST(HookMessages, TouchPositionsAreScreenPositionsAndPointerMessagesAreHandled) {
  const auto events = Feed({
      {m::PointerEnter, PointerParam(7, FirstFinger), Position(150, 75), A::Handled},
      {m::PointerDown, PointerParam(7, FirstFinger), Position(150, 75), A::Handled},
      {m::PointerUpdate, PointerParam(7, FirstFinger), Position(200, 100), A::Handled},
      {m::PointerUp, PointerParam(7, pointer_flag::Primary), Position(200, 100), A::Handled},
      {m::PointerLeave, PointerParam(7, pointer_flag::Primary), Position(200, 100), A::Handled},
  });
  ASSERT_EQ(Kinds(events), (std::vector<K>{K::Press, K::Move, K::Release}));
  EXPECT_FLOAT_EQ(events[0].x, 0.25f);
  EXPECT_FLOAT_EQ(events[0].y, 0.25f);
  EXPECT_FLOAT_EQ(events[1].x, 0.5f);
  EXPECT_FLOAT_EQ(events[1].y, 0.5f);
}

// The fingers at screen x 120 and 160 are at client x 20 and 60, so the pinch starts with a
// distance of 40 and its midpoint at 40 / 200. Moving the second finger to 180 makes the distance
// 60. Once the pinch has ended, the first finger goes on with a plain move and no second press.
TEST(HookMessages, SecondFingerPinchesAndEitherLiftEndsIt) {
  // Lifting the second finger: the pinch ends, the first finger stays down.
  auto events = Feed({
      {m::PointerDown, PointerParam(1, FirstFinger), Position(120, 60), A::Handled},
      {m::PointerDown, PointerParam(2, Finger), Position(160, 60), A::Handled},
      {m::PointerUpdate, PointerParam(2, Finger), Position(180, 60), A::Handled},
      {m::PointerUp, PointerParam(2, 0), Position(180, 60), A::Handled},
      {m::PointerUpdate, PointerParam(1, FirstFinger), Position(125, 60), A::Handled},
  });
  ASSERT_EQ(Kinds(events), (std::vector<K>{K::Press, K::PinchStart, K::PinchUpdate, K::PinchEnd, K::Move}));
  EXPECT_FLOAT_EQ(events[1].x, (20.0f + 60.0f) / 400.0f);  // midpoint in client fractions
  EXPECT_FLOAT_EQ(events[1].value, 40.0f);                 // distance in client pixels
  EXPECT_FLOAT_EQ(events[2].value, 60.0f);

  // Lifting the first finger during a pinch: pinch end, then the release.
  events = Feed({
      {m::PointerDown, PointerParam(1, FirstFinger), Position(120, 60), A::Handled},
      {m::PointerDown, PointerParam(2, Finger), Position(160, 60), A::Handled},
      {m::PointerUp, PointerParam(1, pointer_flag::Primary), Position(120, 60), A::Handled},
  });
  EXPECT_EQ(Kinds(events), (std::vector<K>{K::Press, K::PinchStart, K::PinchEnd, K::Release}));
}

// Losing the first finger ends the pinch and then cancels the press, in that order. Losing the
// second ends just the pinch and leaves the press held. The capture messages carry neither flags
// nor a position, so the tracker has to know the finger by its id.
TEST(HookMessages, CancelledAndCaptureLostPointersEndWhatTheyBelongTo) {
  struct Case {
    const char* what;
    Message last;
    std::vector<K> kinds;
  };
  const std::vector<Case> cases = {
      {"primary cancelled", {m::PointerUpdate, PointerParam(1, FirstFinger | pointer_flag::Canceled), Position(120, 60), A::Handled},
       {K::Press, K::PinchStart, K::PinchEnd, K::Cancel}},
      {"secondary cancelled", {m::PointerUp, PointerParam(2, pointer_flag::Canceled), Position(160, 60), A::Handled},
       {K::Press, K::PinchStart, K::PinchEnd}},
      {"primary capture lost", {m::PointerCaptureChanged, PointerParam(1, 0), 0, A::Handled},
       {K::Press, K::PinchStart, K::PinchEnd, K::Cancel}},
      {"secondary capture lost", {m::PointerCaptureChanged, PointerParam(2, 0), 0, A::Handled},
       {K::Press, K::PinchStart, K::PinchEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto events = Feed({
        {m::PointerDown, PointerParam(1, FirstFinger), Position(120, 60), A::Handled},
        {m::PointerDown, PointerParam(2, Finger), Position(160, 60), A::Handled},
        c.last,
    });
    EXPECT_EQ(Kinds(events), c.kinds);
  }
}

// Both cases are answered as handled although they produce no event of their own. A press that was
// never made gets no release either, and a pinch needs its first contact to be a touch, not the
// mouse.
TEST(HookMessages, PenBarrelButtonAndTheMouseNeverStartAnything) {
  // A primary pointer going down without its first button is no press.
  EXPECT_TRUE(Feed({{m::PointerDown, PointerParam(3, pointer_flag::Primary), Position(150, 75), A::Handled},
                   {m::PointerUp, PointerParam(3, pointer_flag::Primary), Position(150, 75), A::Handled}})
                  .empty());
  // A touch going down while the mouse holds the button is no pinch.
  const auto events = Feed({
      {m::LButtonDown, 0, Position(50, 25), A::PassOn},
      {m::PointerDown, PointerParam(2, Finger), Position(160, 60), A::Handled},
  });
  EXPECT_EQ(Kinds(events), (std::vector<K>{K::Press}));
}

// One notch is a delta of 120, so 240 gives 2 and -120 gives -1. Wheel positions are screen
// positions: (150 - 100) / 200 is 0.25 and (100 - 50) / 100 is 0.5. The message counts as handled
// even when no event comes of it.
TEST(HookMessages, WheelIsNotchesAtItsClientPositionAndNeverPassedOn) {
  auto events = Feed({
      {m::MouseWheel, WheelParam(240), Position(150, 100), A::Handled},
      {m::MouseWheel, WheelParam(-120), Position(100, 50), A::Handled},
  });
  ASSERT_EQ(Kinds(events), (std::vector<K>{K::Wheel, K::Wheel}));
  EXPECT_FLOAT_EQ(events[0].value, 2.0f);
  EXPECT_FLOAT_EQ(events[0].x, 0.25f);
  EXPECT_FLOAT_EQ(events[0].y, 0.5f);
  EXPECT_FLOAT_EQ(events[1].value, -1.0f);

  // Over a minimised window, or one whose client area cannot be read.
  EXPECT_TRUE(Feed({{m::MouseWheel, WheelParam(120), Position(150, 75), A::Handled}}, Minimised).empty());
  EXPECT_TRUE(Feed({{m::MouseWheel, WheelParam(120), Position(150, 75), A::Handled}}, ClientArea{}).empty());
}

// From the origin (-300, -80), the point (-250, -55) is 50 pixels in and 25 down, hence 0.25 both
// ways. Read without a sign, the x half would be 65286 instead of -250.
TEST(HookMessages, PositionsLeftOrAboveTheScreenOriginStaySigned) {
  // A window on a monitor left of the main one has negative screen positions.
  constexpr ClientArea LeftMonitor{true, 200, 100, -300, -80};
  const auto events = Feed({{m::PointerDown, PointerParam(4, FirstFinger), Position(-250, -55), A::Handled}},
                          LeftMonitor);
  ASSERT_EQ(Kinds(events), (std::vector<K>{K::Press}));
  EXPECT_FLOAT_EQ(events[0].x, 0.25f);
  EXPECT_FLOAT_EQ(events[0].y, 0.25f);
}

// For an activation the lParam is compared with the client hit-test code, and another code such as
// 2 passes on. The test keeps its own tracker instead of using Feed, so that it can check at the
// end that none of these messages queued an event.
TEST(HookMessages, ActivationOnlyFromTheClientAreaAndOtherMessagesPassOn) {
  PointerTracker tracker;
  EXPECT_EQ(TranslateHookMessage(tracker, m::PointerActivate, PointerParam(1, 0), HitTestClient, Window), A::Activate);
  EXPECT_EQ(TranslateHookMessage(tracker, m::PointerActivate, PointerParam(1, 0), 2, Window), A::PassOn);
  EXPECT_EQ(TranslateHookMessage(tracker, 0x0100 /* a key */, 'A', 0, Window), A::PassOn);
  EXPECT_TRUE(tracker.Empty());
}

}  // namespace
}  // namespace varnstar
