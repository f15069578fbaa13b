#!/usr/bin/env bash
# The real game under Xvfb: it opens its window, draws, and leaves a startup
# log whose header comes first and whose last line marks the first frame.
set -u
build=$1
game="$build/app/varnstar"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
LOCALAPPDATA="$data" "$game" >"$data/stdout" 2>"$data/stderr" &
pid=$!
log="$data/Varnstar/startup.log"
for _ in $(seq 1 100); do
  grep -q "First game frame displayed." "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
alive=0; kill -0 "$pid" 2>/dev/null && alive=1
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
fail() { echo "FAIL: $*"; echo "--- log"; cat "$log" 2>/dev/null; echo "--- stderr"; cat "$data/stderr"; exit 1; }
[ "$alive" = 1 ] || fail "the game ended before it showed a frame"
[ -f "$log" ] || fail "no startup log at $log"
[ "$(sed -n 1p "$log")" = "Varnstar 0.28.8" ] || fail "first line is not the title and version"
[ "$(sed -n 2p "$log")" = "Linux x64" ] || fail "second line does not name the platform"
[ "$(tail -n 1 "$log")" = "First game frame displayed." ] || fail "last line is not the first-frame mark"
grep -q "First game frame displayed." "$data/stdout" || fail "log lines were not echoed to standard output"
echo "startup log ok: $(wc -l <"$log") lines"
