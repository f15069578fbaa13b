#!/usr/bin/env bash
# The real game on a fixed map, driven with real X pointer events: a tap on
# the player's own planet while the turn resolves cannot choose a source, so
# the screen says that orders reopen when the turn finishes (it must not
# look ignored); once the turn is over the notice is gone and the same tap
# selects the planet.
set -u
game_args=("varnstar://map/AV1-42-7-1-50-1-0-1")
. "$(dirname "$0")/start_game.sh"
warning="255,207,136"

click 274 349   # "Play map" on the shared-map page the link opened
sleep 1
click 98 197    # Sol, the player's planet
click 146 443   # Corvus: a fleet goes out
grab 300 138 360 38 notice-planning
# "End turn", and at once a tap on Sol while the turn plays out.
drive mousemove --window "$wid" 735 32 click 1
drive mousemove --window "$wid" 98 197 click 1
sleep 0.2
grab 300 138 360 38 notice-resolving
grab 0 0 960 540 resolving
n=$(pixels_of notice-resolving "$warning")
[ "$n" -gt 150 ] || fail "the tap during the resolution showed no notice ($n warning pixels)"
[ "$(pixels_of notice-planning "$warning")" -lt 20 ] || fail "the notice showed before any tap"

sleep 2.5       # the turn ends
grab 300 138 360 38 notice-after
[ "$(pixels_of notice-after "$warning")" -lt 20 ] || fail "the notice outlived the resolution"
grab 0 60 960 480 map-before-tap
click 98 197
grab 0 60 960 480 map-after-tap
differs map-before-tap map-after-tap || fail "a tap after the resolution did not select the planet"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
[ -n "${VARNSTAR_SHOTS:-}" ] && cp "$data/resolving.png" "$VARNSTAR_SHOTS/resolution-click.png"
echo "a tap during the resolution is refused on screen, and taken once the turn is over"
