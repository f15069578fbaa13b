#!/usr/bin/env bash
# The real game with an audio device (a null one that plays nothing, so any
# machine has it): the effects load, a played turn and the button presses
# go through the audio module, and "Exit" closes it all down cleanly.
set -u
export ALSA_CONFIG_PATH="$(cd "$(dirname "$0")" && pwd)/null_alsa.conf" PULSE_SERVER=unix:/nonexistent/pulse
. "$(dirname "$0")/start_game.sh"

grep -q "Sound effects ready: 10." "$log" || fail "the sound effects did not load: $(grep -i -E 'audio|sound' "$log")"
grep -q "No audio device" "$log" && fail "the null device was not taken"
click 316 436   # "Options": with a device the Sound switch is on
grab 604 92 24 24 sound-box
[ "$(pixels_of sound-box 95,224,210)" -gt 200 ] || fail "the Sound switch is not on with a device"
click 480 411   # "Done"

click 480 177   # "Custom Game"
click 369 459   # "Start game"
sleep 0.8
grab 470 18 140 28 clock-before
drive key space
sleep 4.5
grab 470 18 140 28 clock-after
differs clock-before clock-after || fail "Space did not run the turn"
drive key space
sleep 4.5
kill -0 "$pid" 2>/dev/null || fail "the game ended while it played"

drive key Escape   # to the main menu
sleep 0.8
click 644 436   # "Exit"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Exit did not end the game"
wait "$pid"
code=$?
[ "$code" = 0 ] || fail "the game ended with code $code"
echo "audio device: effects loaded and played, clean exit"
