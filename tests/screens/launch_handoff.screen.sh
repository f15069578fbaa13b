#!/usr/bin/env bash
# Links and map files reaching the real game under Xvfb: a second copy
# started with a link hands it to the running one and ends with 0 at once,
# also while the first is still starting, and a plain second start opens no
# second window;
# a socket left by a killed copy does not stop the next start; a
# "--map-file" start opens the map itself; workshop copies of the other
# pilot are never handed anything.
set -u
build=$1
game="$build/app/varnstar"
data=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$data"
}
trap cleanup EXIT
mkdir -m 700 "$data/run"
export XDG_RUNTIME_DIR="$data/run"
unset VARNSTAR_LOCAL_WORKSHOP VARNSTAR_WORKSHOP_PILOT
code="AV1-42-7-0-50-1-0-1"
other="AV1-77-9-0-50-1-0-1"

fail() {
  echo "FAIL: $*"
  for f in "$data"/*.out; do echo "--- $f"; tail -n 20 "$f"; done
  exit 1
}

# Starts a copy in the background; its output goes to $data/NAME.out.
start() {
  local name=$1; shift
  LOCALAPPDATA="$data/$name" "$@" >"$data/$name.out" 2>&1 &
  pids+=($!)
  last=$!
}

# Waits up to 10 s for a line in a copy's output.
expect_line() {
  local name=$1 text=$2
  for _ in $(seq 1 100); do
    grep -qF -- "$text" "$data/$name.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$name never printed: $text"
}

# Runs a second copy to its end (at most 10 s); sets rc and ms.
hand_off() {
  local name=$1; shift
  local t0; t0=$(date +%s%N)
  LOCALAPPDATA="$data/$name" timeout 10 "$@" >"$data/$name.out" 2>&1
  rc=$?
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
}

start first "$game"
first=$last
expect_line first "First game frame displayed."
[ -S "$data/run/Varnstar.MapReceiver.1" ] || fail "the running copy has no receiver socket"

hand_off second "$game" "varnstar://map/$code"
[ "$rc" = 0 ] || fail "the second copy ended with $rc, not 0"
[ ! -e "$data/second/Varnstar/startup.log" ] || fail "the second copy wrote a startup log"
expect_line first "LAUNCH: map $code opened on the shared-map page"
echo "map link handed over in $ms ms"

# Two copies started together: the one that came second waits for the
# first to be up, hands its link over and opens nothing itself; a plain
# start while a copy runs ends as well.
kill "$first"; wait "$first" 2>/dev/null
start early "$game"
early=$last
sleep 0.1
hand_off soon "$game" "varnstar://map/$other"
[ "$rc" = 0 ] || fail "the copy started 0.1 s after the first ended with $rc, not 0"
grep -q "First game frame displayed." "$data/soon.out" && fail "the copy started 0.1 s after the first opened a window"
expect_line early "LAUNCH: map $other opened on the shared-map page"
echo "link handed to a copy still starting in $ms ms"
hand_off plain "$game"
[ "$rc" = 0 ] || fail "a plain second start ended with $rc, not 0"
grep -q "First game frame displayed." "$data/plain.out" && fail "a plain second start opened a window"
first=$early

# Killed without a chance to clean up: its socket stays behind.
kill -9 "$first"; wait "$first" 2>/dev/null
[ -S "$data/run/Varnstar.MapReceiver.1" ] || fail "the killed copy's socket is gone (nothing to test)"

printf '%s\r\n' "$other" >"$data/shared.avmap"
start third "$game" --map-file "$data/shared.avmap"
third=$last
expect_line third "First game frame displayed."
expect_line third "LAUNCH: map $other opened on the shared-map page"
kill -0 "$third" 2>/dev/null || fail "the --map-file copy did not keep running"

# The new copy took over the name: an invitation reaches it, once the
# player has left the shared map's page (nothing is handed over while the
# Friends screen shows).
command -v xdotool >/dev/null 2>&1 || fail "xdotool is missing"
xdotool mousemove 686 349 click 1                   # "Back" on the shared-map page
expect_line third "FRIENDS: page 0"
hand_off fourth "$game" "varnstar://friend/12345678"
[ "$rc" = 0 ] || fail "the invitation's copy ended with $rc, not 0"
expect_line third "LAUNCH: invitation from friend code 12345678"

# Workshop mode: a guest copy takes the guest's links only.
start guest env VARNSTAR_LOCAL_WORKSHOP=1 VARNSTAR_WORKSHOP_PILOT=guest "$game"
expect_line guest "First game frame displayed."
hand_off guestlink env VARNSTAR_LOCAL_WORKSHOP=1 VARNSTAR_WORKSHOP_PILOT=guest "$game" "varnstar://map/$code"
[ "$rc" = 0 ] || fail "the guest's link ended with $rc, not 0"
expect_line guest "LAUNCH: map $code opened on the shared-map page"
start creator env VARNSTAR_LOCAL_WORKSHOP=1 "$game" "varnstar://map/$other"
creator=$last
expect_line creator "First game frame displayed."
kill -0 "$creator" 2>/dev/null || fail "the creator's copy ended instead of opening its own window"
expect_line creator "LAUNCH: map $other opened on the shared-map page"
grep -qF "$other" "$data/guest.out" && fail "the creator's link reached the guest copy"
echo "launch hand-off ok"
