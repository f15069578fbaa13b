#!/usr/bin/env bash
# The default build, whose Friends server never answers: "Saved to My Maps."
# on the Share map page keeps its place for its whole time, though the
# background refresh of the Friends state starts and fails meanwhile (the
# old rule showed "Connecting..." and then the failure over it).
set -u
. "$(dirname "$0")/start_game.sh"
await_log() { # text, seconds
  for _ in $(seq 1 $(( $2 * 10 ))); do grep -qF -- "$1" "$data/stdout" && return 0; sleep 0.1; done
  fail "the game never printed: $1"
}

click 480 177   # "Custom Game"
click 369 459   # "Start game"
sleep 0.5
click 392 32    # "Options"
click 480 411   # "Share map": the Share map page, which asks for the Friends state
await_log "FRIENDS: Can't reach the Friends server. Retrying shortly." 10
sleep 7         # the next refresh is due 8 s after that answer
click 475 464   # "Save map"
clicked=$(date +%s%N)
await_log "FRIENDS: Saved to My Maps." 2
ls "$data"/Varnstar/maps/*.avmap >/dev/null 2>&1 || fail "no map was saved"
grab 200 380 560 30 status-at-once
sleep 3.3       # the refresh has started and failed by now
grab 200 380 560 30 status-later
grab 0 0 960 540 later
after=$(sed -n '/FRIENDS: Saved to My Maps./,$p' "$data/stdout" | grep -c -E "FRIENDS: (Connecting|Can't reach)")
[ "$after" = 0 ] || fail "the status line changed within the confirmation's time: $(grep FRIENDS: "$data/stdout" | tail -3)"
differs status-at-once status-later && fail "the confirmation did not keep its place"
grep -q "SOCIAL\|FRIENDS" "$data/stdout" || fail "no Friends traffic at all (nothing tested)"
# Its time over, the connection's own status speaks again at the next refresh,
# which comes on the usual cadence (so the one inside the time was made too).
for _ in $(seq 1 120); do
  sed -n '/FRIENDS: Saved to My Maps./,$p' "$data/stdout" | grep -qF "FRIENDS: Connecting..." && break
  sleep 0.1
done
sed -n '/FRIENDS: Saved to My Maps./,$p' "$data/stdout" | grep -qF "FRIENDS: Connecting..." ||
  fail "no refresh followed the confirmation"
ms=$(( ($(date +%s%N) - clicked) / 1000000 ))
[ "$ms" -ge 3900 ] || fail "the status changed $ms ms after the confirmation"
[ -n "${VARNSTAR_SHOTS:-}" ] && cp "$data/later.png" "$VARNSTAR_SHOTS/save-map-3s-later.png"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
echo "the save confirmation keeps its place while the background refresh fails"
