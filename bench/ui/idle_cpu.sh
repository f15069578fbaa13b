#!/usr/bin/env bash
# How much CPU the game uses left alone on a waiting turn-based match: starts
# the real game, clicks into a custom game, leaves it for IDLE seconds and
# prints the CPU the process used in that window, then /usr/bin/time's view
# of the whole run. Run it by hand under a private display:
#   tests/screens/run-under-xvfb bench/ui/idle_cpu.sh BUILD [IDLE]
# (a Release build with the game; IDLE defaults to 35 s). SHOT=file.png
# keeps a picture of the screen at the end of the window.
set -u
build=$1
idle=${2:-35}
game="$build/app/varnstar"
data=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$tpid" 2>/dev/null; rm -rf "$data"' EXIT
LOCALAPPDATA="$data" /usr/bin/time -v -o "$data/time" "$game" >"$data/stdout" 2>"$data/stderr" &
tpid=$!
sleep 0.3
pid=$(pgrep -P "$tpid" | head -1)
log="$data/Varnstar/startup.log"
for _ in $(seq 1 100); do grep -q "First game frame displayed." "$log" 2>/dev/null && break; sleep 0.1; done
wid=$(xdotool search --pid "$pid" 2>/dev/null | head -1)
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.5
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.8; }
click 480 177                               # Custom Game
click 369 459                               # Start game
xdotool mousemove --window "$wid" 480 300   # over the map, on no planet
sleep 3                                     # the start settles
ticks() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N)
sleep "$idle"
t1=$(ticks); s1=$(date +%s.%N)
[ -n "${SHOT:-}" ] && import-im6.q16 -window root "$SHOT"
threads=$(ls /proc/"$pid"/task | wc -l)
kill "$pid"; wait "$tpid" 2>/dev/null
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" -v th="$threads" 'BEGIN {
  cpu = (b - a) / hz; wall = s1 - s0
  printf "idle window: %.1f s wall, %.2f s CPU = %.2f %% of one core (%d threads)\n", wall, cpu, 100 * cpu / wall, th }'
grep -E "Elapsed|User time|System time|Percent of CPU" "$data/time"
