#!/usr/bin/env bash
# The real game where no audio device can be reached (no sound card, no
# sound server, whatever this machine has): it starts, says so in one line
# of its startup log, and plays, driven by real X key and pointer events.
set -u
export ALSA_CONFIG_PATH=/nonexistent/alsa.conf PULSE_SERVER=unix:/nonexistent/pulse
. "$(dirname "$0")/start_game.sh"

lines=$(grep -c "No audio device: the game plays without sound." "$log")
[ "$lines" = 1 ] || fail "expected one no-audio line in the startup log, found $lines"
grep -q "^AUDIO:" "$log" && fail "the audio module's own complaints reached the startup log"
tail -1 "$log" | grep -q "First game frame displayed." || fail "the startup log does not end with the first frame"

# Options tells that there is nothing to switch: no tick, "No audio device".
click 316 436   # "Options" on the main menu
grab 0 0 960 540 options
grab 604 92 24 24 sound-box
grab 560 126 150 16 sound-note
[ "$(pixels_of sound-box 95,224,210)" -lt 10 ] || fail "the Sound switch says on without a device"
[ "$(pixels_of sound-note 162,184,199)" -gt 30 ] || fail "Options does not say that there is no audio device"
click 644 104   # the switch: nothing to change
grab 604 92 24 24 sound-box-pressed
differs sound-box sound-box-pressed && fail "the Sound switch changed without a device"
[ -n "${VARNSTAR_SHOTS:-}" ] && cp "$data/options.png" "$VARNSTAR_SHOTS/options-sound-no-device.png"
click 480 411   # "Done"

click 480 177   # "Custom Game"
click 369 459   # "Start game"
sleep 0.8
grab 470 18 140 28 clock-before
drive key space
sleep 4.5       # a turn plays in a second; its arrival notices may follow
grab 470 18 140 28 clock-after
differs clock-before clock-after || fail "Space did not run the turn"

grab 0 0 960 540 match
drive key Escape
sleep 0.8
grab 0 0 960 540 menu
differs match menu || fail "Escape did not leave the match"
kill -0 "$pid" 2>/dev/null || fail "Escape ended the game"
drive key Escape
sleep 0.8
grab 470 18 140 28 clock-back
differs clock-after clock-back && fail "Escape on the menu did not bring the match back"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
echo "no audio device: silent, and the game plays"
