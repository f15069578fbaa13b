#!/usr/bin/env bash
set -u
game=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA="$data" VARNSTAR_NO_DIALOG=1 "$game" >"$data/out" 2>"$data/err" </dev/null
rc=$?
[ "$rc" = 1 ] || { echo "FAIL: exit code $rc, expected 1"; cat "$data/err"; exit 1; }
grep -q "The game could not open its window." "$data/err" || { echo "FAIL: no window message on stderr"; cat "$data/err"; exit 1; }
grep -q "Startup details were saved to" "$data/err" || { echo "FAIL: the message does not point at the log"; exit 1; }
grep -q "The game could not open its window." "$data/Varnstar/startup.log" || { echo "FAIL: the log lacks the message"; exit 1; }
echo "no display: exit 1 with the window message"
