#!/usr/bin/env bash
# The real game under Xvfb, driven with real X pointer events: they must
# reach the match screen through the window's pointer hook. Into a custom
# game from the main menu; the wheel zooms the map; a click on "End turn"
# runs the turn, so the turn counter changes.
set -u
. "$(dirname "$0")/start_game.sh"
grep -q "input hook unavailable" "$data/stdout" && fail "the pointer hook was not installed"

click 480 177   # "Custom Game"
click 369 459   # "Start game"
sleep 0.8
grab 0 0 960 540 match
grab 0 110 960 350 map-before
drive mousemove --window "$wid" 480 300
for _ in 1 2 3; do drive click 4; sleep 0.15; done
sleep 0.8
grab 0 110 960 350 map-after
differs map-before map-after || fail "the wheel did not zoom the map"

grab 470 18 140 28 clock-before
click 735 32    # "End turn"
sleep 4.5       # a turn plays in a second; its arrival notices may follow
grab 470 18 140 28 clock-after
differs clock-before clock-after || fail "the click on End turn did not run the turn"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
echo "pointer hook ok: wheel zoomed, End turn ran the turn"
