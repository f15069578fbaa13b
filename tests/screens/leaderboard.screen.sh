#!/usr/bin/env bash
# The leaderboard end to end: the real server on the workshop endpoint and
# four starts of the real main loop (leaderboard_flow, one stage each).
# Pilot A wins a campaign level with no server running, starts again
# once the server is up and its score is uploaded; pilot B then beats it and
# A is shown second. The workshop port is fixed, so all of it runs in a
# network namespace of its own.
set -u
build=$1
. "$(dirname "$0")/own_network.sh"
enter_own_network VARNSTAR_LEADERBOARD_NETNS "$0" "$@"

here=$(cd "$(dirname "$0")" && pwd)
server="$build/server/varnstar-server"
flow="$build/tests/screens/leaderboard_flow"
[ -x "$server" ] || { echo "SKIP: the server is not built"; exit 77; }
[ -x "$flow" ] || { echo "FAIL: $flow is not built"; exit 1; }

T=$(mktemp -d)
spid=""
cleanup() {
  [ -n "$spid" ] && kill "$spid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$T/server.log" ] && { echo "--- server"; tail -20 "$T/server.log"; }
  exit 1
}

start_server() {
  "$server" --db "$T/server.db" >"$T/server.log" 2>&1 &
  spid=$!
  for _ in $(seq 1 50); do grep -q "^Listening on" "$T/server.log" && return; sleep 0.1; done
  fail "the server did not start"
}

stage() { # name pilot-folder
  echo "== $1 (pilot $2)"
  mkdir -p "$T/$2"
  # The display is a private one inside this namespace (an X socket outside
  # it may be abstract, which a new namespace cannot reach).
  VARNSTAR_LEADERBOARD_E2E=1 VARNSTAR_LOCAL_WORKSHOP=1 LOCALAPPDATA="$T/$2" \
    "$here/run-under-xvfb" "$flow" --gtest_filter="LeaderboardFlow.$1" --gtest_brief=1 >"$T/$1.log" 2>&1
  local rc=$?
  grep -E "^\[  (PASSED|FAILED|SKIPPED)|Failure|Expected|Which is|stuck at" "$T/$1.log" | head -30
  grep -q "\[  PASSED  \] 1 test" "$T/$1.log" && ! grep -q "SKIPPED" "$T/$1.log" || fail "stage $1 (exit $rc)"
}

stage Offline a
ls "$T/a/Varnstar/pending-scores"
start_server
stage Upload a
[ -z "$(ls -A "$T/a/Varnstar/pending-scores")" ] || fail "the uploaded score's file is still there"
stage Better b
stage MovedDown a
echo "leaderboard end to end ok"
