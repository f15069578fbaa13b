#!/usr/bin/env bash
# The real game left alone on a turn-based match keeps its picture on screen
# while it draws no new one, and draws again as soon as the pointer moves:
# "End turn" lights up under it and goes dark when it leaves. Escape does
# not end the game.
set -u
. "$(dirname "$0")/start_game.sh"

click() { drive mousemove --window "$wid" "$1" "$2" click 1; sleep 0.8; }
grab() { import-im6.q16 -window root -crop "$3x$4+$1+$2" +repage "$data/$5.png"; }
pixels() { compare -metric AE "$data/$1.png" "$data/$2.png" null: 2>&1 | cut -d' ' -f1; }

click 480 177   # "Custom Game"
click 369 459   # "Start game"
drive mousemove --window "$wid" 480 470   # over empty map
sleep 1.5
grab 0 0 960 540 idle-first
sleep 2.5       # five idle wake-ups without a new picture
grab 0 0 960 540 idle-later
n=$(pixels idle-first idle-later)
[ "${n%.*}" -eq 0 ] || fail "the picture changed while nothing happened ($n pixels)"

grab 680 14 110 36 button-away
drive mousemove --window "$wid" 735 32    # onto "End turn"
sleep 0.8
grab 680 14 110 36 button-hover
n=$(pixels button-away button-hover)
[ "${n%.*}" -gt 200 ] || fail "moving onto End turn drew no hover ($n pixels)"
drive mousemove --window "$wid" 480 470
sleep 0.8
grab 680 14 110 36 button-left
n=$(pixels button-away button-left)
[ "${n%.*}" -eq 0 ] || fail "leaving End turn left its hover on screen ($n pixels)"

drive key --window "$wid" Escape
sleep 1
kill -0 "$pid" 2>/dev/null || fail "Escape ended the game"
echo "idle picture ok: kept while idle, redrawn on pointer moves; Escape kept the game"
