#!/usr/bin/env bash
# The real game with one saved replay (played out by varnstar-arena), driven
# with real X key and pointer events: in the replay viewer Space is the play
# button, pausing and resuming the playback, as the play button's label and
# the progress line show.
set -u
build=$1
data=$(mktemp -d)
mkdir -p "$data/Varnstar/replays"
"$build/tools/arena/varnstar-arena" --map AV1-42-7-1-50-1-0-1 --player hard --difficulty easy --max-turns 40 \
  --replay "$data/Varnstar/replays/arena.avr" >/dev/null || { echo "FAIL: the arena wrote no replay"; exit 1; }
. "$(dirname "$0")/start_game.sh"

click 480 351   # "Replays"
click 480 133   # the first row: playback starts, playing
sleep 0.5
progress() { grab 20 74 300 24 "$1"; }
# One digit of the progress line may change only a dozen pixels.
moved() { local n; n=$(compare -metric AE "$data/$1.png" "$data/$2.png" null: 2>&1 | cut -d' ' -f1); [ "${n%.*}" -gt 3 ]; }
grab 460 10 110 44 button-playing
progress p1; sleep 2; progress p2
moved p1 p2 || fail "the replay does not play"

drive key space
sleep 0.5
grab 460 10 110 44 button-paused
differs button-playing button-paused || fail "Space did not change the play button"
progress p3; sleep 2; progress p4
moved p3 p4 && fail "Space did not pause the replay"
grab 0 0 960 540 paused

drive key space
sleep 0.3
progress p5; sleep 2; progress p6
moved p5 p6 || fail "a second Space did not play the replay again"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
[ -n "${VARNSTAR_SHOTS:-}" ] && cp "$data/paused.png" "$VARNSTAR_SHOTS/replay-paused-by-space.png"
echo "Space pauses and resumes the replay"
