#!/usr/bin/env bash
# Friends end to end: the real server and two copies of the real game on
# loopback, each on a display of its own, driven by X input. Both choose a
# pilot name on the name keyboard; B's invitation link, started as a second
# process, reaches the running copy A and opens the Invite page with B's
# name; A adds B by typing B's friend code, B accepts the request from the
# list, A shares a map from My Maps with B, B finds it in the inbox and
# plays it.
#
# The workshop endpoint is a fixed port, so the test runs in a network
# namespace of its own. Screenshots go to $VARNSTAR_FRIENDS_SHOTS when set.
set -u
build=$1
. "$(dirname "$0")/own_network.sh"
enter_own_network VARNSTAR_FRIENDS_NETNS "$0" "$@"

shots=${VARNSTAR_FRIENDS_SHOTS:-}
. "$(dirname "$0")/two_games.sh"
mkdir -p "$T/a/Varnstar/maps"

start_server
start_display a DA
start_display b DB

# A has one saved map to share.
mapcode="AV1-777-9-1-60-2-1-2"
printf '%s\n' "$mapcode" >"$T/a/Varnstar/maps/shared.avmap"

start_games
type_text() { DISPLAY=":$(display_of "$1")" drive type --delay 60 "$2"; sleep 0.3; }

# ---- pilot names, typed on the name page -------------------------------------
name_pilot() { # game name
  click "$1" 912 36                                 # "Pilot"
  await "$1" "FRIENDS: Pilot [0-9]\{8\} \., 0 entries"
  click "$1" 681 143                                # "Edit name"
  type_text "$1" "$2"
  shot "$1" "friends-name-$1"
  click "$1" 690 437                                # "Save name"
  await "$1" "FRIENDS: Pilot [0-9]\{8\} $2,"
  await "$1" "FRIENDS: Pilot name saved."
}
name_pilot a Ann
name_pilot b Bob
alive
codeB=$(grep -o "FRIENDS: Pilot [0-9]\{8\} Bob" "$T/b.log" | head -1 | awk '{print $3}')
shot b friends-pilot-b
click a 702 464; click b 702 464                   # "Done" on both

# ---- B's invitation link, started as a second copy of A's mode -------------------
# It hands the link to the running copy A and ends with 0; A opens the Invite
# page, which looks the code up and shows the inviter's name.
timeout 10 env DISPLAY=":$DA" VARNSTAR_LOCAL_WORKSHOP=1 LOCALAPPDATA="$T/a" "$game" \
  "http://127.0.0.1:47832/Varnstar/?friend=$codeB" >"$T/second.log" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "the copy started with the invitation ended with $rc, not 0"
await a "LAUNCH: invitation from friend code $codeB opened on the Invite page"
await a "FRIENDS: Invite $codeB from Bob"
sleep 0.5; shot a friends-invite-link-a
click a 379 333                                     # "Back": the invite goes back to the game
await a "FRIENDS: page 0"

# ---- A adds B by code; B accepts ------------------------------------------------
click a 843 36                                      # "Friends"
click a 263 118                                     # "Add friend"
click a 633 294                                     # "Enter friend code"
type_text a "$codeB"
click a 690 437                                     # "Continue"
await a "FRIENDS: Invite $codeB from Bob"
shot a friends-invite-a
click a 592 333                                     # "Send request"
await a "FRIENDS: Request sent."
await a "requested Bob"
click b 843 36                                      # "Friends": the request is listed first
await b "request from Ann"
shot b friends-request-b
click b 705 183                                     # "Accept"
await b "FRIENDS: Friend added."
await b "friend Ann"
alive

# ---- A shares a map from My Maps; B plays it from the inbox ---------------------
click a 282 333                                     # "Back" to Add friend
click a 702 464                                     # "Back" to the list
click a 702 464                                     # "Done"
click a 480 177                                     # "Custom Game"
click a 480 106                                     # the map card: My Maps
shot a friends-my-maps-a
click a 697 187                                     # "Share" on the saved map
await a "FRIENDS: page 6"
await a "friend Bob"
shot a friends-send-a
click a 687 183                                     # "Send map" to Bob
await a "FRIENDS: notice Map sent to Bob."
await b "1 mails" 12                                # B's list refreshes every 8 s
click b 720 58                                      # "Inbox 1"
shot b friends-inbox-b
click b 695 183                                     # "Open map"
await b "FRIENDS: page 10"
shot b friends-shared-b
click b 274 349                                     # "Play map"
await b "FRIENDS: playing Sector 00000309"
sleep 1; shot b friends-playing-b
alive
echo "friends ok: Ann and Bob are friends, a map went from A's My Maps to B's inbox and B plays it"
