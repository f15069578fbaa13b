#!/usr/bin/env bash
# The real game, driven with real X pointer events: the room-code keypad
# has a Back button that returns to the online menu with digits typed, as
# the friend code keypad has; Escape is no longer the only way back.
set -u
. "$(dirname "$0")/start_game.sh"

click 480 293   # "Online"
grab 235 75 490 380 online-menu
click 480 234   # "Join with code"
click 316 256   # "1"
click 398 256   # "2"
grab 235 75 490 380 keypad
differs online-menu keypad || fail "Join with code did not open the keypad"
click 318 396   # "Back"
grab 235 75 490 380 back
differs online-menu back && fail "Back on the keypad did not return to the online menu"
click 480 234   # "Join with code" again: a fresh, empty code
grab 235 75 490 380 keypad-again
differs keypad keypad-again || fail "the code typed before came back"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
[ -n "${VARNSTAR_SHOTS:-}" ] && cp "$data/keypad.png" "$VARNSTAR_SHOTS/room-keypad.png"
echo "the room-code keypad goes back with its Back button"
