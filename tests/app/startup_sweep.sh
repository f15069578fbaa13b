#!/usr/bin/env bash
# A start of the game removes what killed saves left behind: our own
# temporary files older than a minute, and nothing else. The game is started
# without a display, so it ends right after start-up.
set -u
game=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/Varnstar/maps" "$data/Varnstar/replays"
stale=("Varnstar/pilot.key.123.tmp" "Varnstar/maps/AV1-42-7-0-50-1-0-1.4001.tmp" "Varnstar/replays/1734567890123-5.tmp")
kept=("Varnstar/maps/AV1-42-7-0-50-1-0-1.4002.tmp" "Varnstar/maps/notes.tmp" "Varnstar/maps/AV1-42-7-0-50-1-0-1.avmap")
for f in "${stale[@]}" "${kept[@]}"; do echo half > "$data/$f"; done
for f in "${stale[@]}" "Varnstar/maps/notes.tmp" "Varnstar/maps/AV1-42-7-0-50-1-0-1.avmap"; do touch -d '2 minutes ago' "$data/$f"; done
env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA="$data" VARNSTAR_NO_DIALOG=1 "$game" >"$data/out" 2>"$data/err" </dev/null
for f in "${stale[@]}"; do [ ! -e "$data/$f" ] || { echo "FAIL: $f was left"; exit 1; }; done
for f in "${kept[@]}"; do [ -e "$data/$f" ] || { echo "FAIL: $f was removed"; exit 1; }; done
echo "start-up sweep: ${#stale[@]} stale temporary files removed, the rest kept"
