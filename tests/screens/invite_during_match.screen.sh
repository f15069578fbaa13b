#!/usr/bin/env bash
# An invitation link handed to a copy that is in a match: the running copy
# takes it at once but keeps the match on screen, with a notice that names
# the invitation and says it opens after the match; once the player leaves
# the match (Escape, to the main menu) the Invite page opens and the notice
# is gone.
set -u
build=$1
data=$(mktemp -d)
mkdir -m 700 "$data/run"
export XDG_RUNTIME_DIR="$data/run"
unset VARNSTAR_LOCAL_WORKSHOP VARNSTAR_WORKSHOP_PILOT
. "$(dirname "$0")/start_game.sh"
code=31337001
notice="Invitation from friend code $code - opens after this match"
await_log() { # text: up to 10 s in the game's output
  for _ in $(seq 1 100); do grep -qF -- "$1" "$data/stdout" && return 0; sleep 0.1; done
  fail "the game never printed: $1"
}

click 480 177   # "Custom Game"
click 369 459   # "Start game"
sleep 0.5
grab 200 100 560 40 strip-before
LOCALAPPDATA="$data/second" timeout 10 "$game" "varnstar://friend/$code" >"$data/second.out" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "the copy started with the invitation ended with $rc, not 0"
await_log "LAUNCH: $notice"
await_log "FRIENDS: notice $notice"
sleep 0.5
grab 0 0 960 540 waiting
grab 200 100 560 40 strip-waiting
differs strip-before strip-waiting || fail "no notice shows over the match"
grep -q "opened on the Invite page" "$data/stdout" && fail "the invitation opened over the running match"
[ -n "${VARNSTAR_SHOTS:-}" ] && cp "$data/waiting.png" "$VARNSTAR_SHOTS/invite-waits-for-the-match.png"

drive windowfocus "$wid" 2>/dev/null
drive key Escape   # leave the match for the main menu
await_log "LAUNCH: invitation from friend code $code opened on the Invite page"
sleep 0.5
grab 0 0 960 540 invite
[ -n "${VARNSTAR_SHOTS:-}" ] && cp "$data/invite.png" "$VARNSTAR_SHOTS/invite-opens-after-leaving.png"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
echo "an invitation during a match waits with a notice and opens once the match is left"
