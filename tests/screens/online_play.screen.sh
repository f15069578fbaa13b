#!/usr/bin/env bash
# Online play end to end: the real server and two copies of the real game on
# loopback, each on a display of its own, driven by X input. The creator
# makes a private turn-based room with an AI seat, the guest types the code
# on the keypad, the host starts, both send fleets and commit turns until the
# match ends, and both vote a rematch. Then a real-time Quick Match between
# the two with launches from both; the server is killed in the middle
# ("Connection interrupted. Retrying...") and started again on the same
# database, where the match goes on from its checkpoint. Last, a
# server announcing a newer version brings the update notice, once.
#
# The workshop endpoint is a fixed port, so the test runs in a network
# namespace of its own. Screenshots go to $VARNSTAR_ONLINE_SHOTS when set.
set -u
build=$1
. "$(dirname "$0")/own_network.sh"
enter_own_network VARNSTAR_ONLINE_NETNS "$0" "$@"

shots=${VARNSTAR_ONLINE_SHOTS:-}
. "$(dirname "$0")/two_games.sh"
for tool in convert compare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing"; exit 1; }
done

logged() { grep -c "$2" "$T/$1.log"; }
# Centre of the largest blob of one colour in the map area ("X Y"), or nothing.
blob() { # game colour
  DISPLAY=":$(display_of "$1")" import-im6.q16 -window root "$T/blob.png"
  convert "$T/blob.png" -crop 960x330+0+115 +repage -fuzz 6% -fill white -opaque "$2" -fill black +opaque white \
    -define connected-components:verbose=true -define connected-components:area-threshold=30 \
    -connected-components 8 null: 2>/dev/null | awk '/\(255,255,255\)|gray\(255\)/ {print $4, $2}' |
    sort -n -r | head -1 | awk '{split($2, a, /[x+]/); printf "%d %d\n", a[3] + a[1] / 2, a[4] + a[2] / 2 + 115}'
}
own="rgb(95,224,210)"      # seat 1: every player sees himself in this colour
rival="rgb(255,155,115)"   # seat 2: the other human
# Taps one of the player's planets, then the other human's.
send() { # game
  local from to
  from=$(blob "$1" "$own"); to=$(blob "$1" "$rival")
  [ -n "$from" ] && [ -n "$to" ] && { click "$1" $from 0.15; click "$1" $to 0.15; }
  return 0
}
keypad() { # game digits: the tenth key is 0
  local d i
  for d in $(echo "$2" | fold -w1); do
    i=$(( (d + 9) % 10 )); click "$1" $((316 + (i % 5) * 82)) $((256 + (i / 5) * 54)) 0.2
  done
}

start_display a DA
start_display b DB
start_server
start_games
alive

# ---- a private turn-based room with an AI seat -------------------------------
click a 480 293; shot a online-menu                 # main menu "Online"
click a 480 175                                     # "Create private room"
click a 369 187; click a 369 319                    # AI difficulty: Hard
click a 669 187                                     # one AI player
for _ in 1 2 3; do click a 513 282 0.2; done        # four planets
shot a online-setup
click a 369 459 1                                   # "Create room"
await a "ONLINE: Room [0-9]\{6\}, seat 1, waiting"
code=$(grep -o "ONLINE: Room [0-9]\{6\}" "$T/a.log" | head -1 | awk '{print $3}')
click b 480 293; click b 480 234                    # "Online", "Join with code"
keypad b "${code:0:4}"; shot b online-code-entry
keypad b "${code:4:2}"
click b 590 396                                     # "Join"
await b "ONLINE: Room $code, seat 2, waiting"
sleep 1.5; shot a online-lobby; shot b online-lobby-guest
click a 590 396                                     # "Start"
await a "ONLINE: Room $code, seat 1, playing"
await b "ONLINE: Room $code, seat 2, playing" 5
start=$(date +%s); turns=0
while [ $(( $(date +%s) - start )) -lt 180 ]; do
  alive
  for g in a b; do send $g; click $g 735 32 0.15; done   # "Commit turn"
  turns=$((turns + 1))
  [ $turns -eq 3 ] && { shot a online-turn; shot b online-turn-guest; }
  [ "$(logged a "seat 1, finished")" -ge 1 ] && [ "$(logged b "seat 2, finished")" -ge 1 ] && break
  sleep 0.4
done
[ "$(logged a "seat 1, finished")" -ge 1 ] || fail "the turn-based match did not end in $turns rounds"
sleep 2.5; shot a online-result
# "Rematch" on both, again while a victory screen or the last arrivals still
# cover the lobby (a press on the victory screen dismisses it).
for _ in $(seq 1 20); do
  click a 590 396 0.1; click b 590 396 0.9
  [ "$(logged a "seat 1, playing")" -ge 2 ] && [ "$(logged b "seat 2, playing")" -ge 2 ] && break
done
[ "$(logged a "seat 1, playing")" -ge 2 ] || fail "the rematch did not start"
echo "turn-based room $code: match ended after $turns rounds, rematch started"
click a 874 32 1; click b 874 32 1                  # "Leave room"

# ---- a real-time Quick Match --------------------------------------------------
click a 480 293; click a 480 293                    # "Online", "Quick Match"
shot a online-quick-choice
click a 480 234                                     # "Real time"
await a "seat 1, waiting"
sleep 0.5; shot a online-quick-waiting
click b 480 293; click b 480 293; click b 480 234
await a "seat 1, playing" 10
sleep 1
for _ in 1 2 3; do send a; send b; sleep 0.3; done
shot a online-live; shot b online-live-guest
alive
playing_a=$(logged a "seat 1, playing"); playing_b=$(logged b "seat 2, playing")
sleep 1.2                                           # the launches reach a checkpoint
kill -9 "$spid"                                     # the server dies mid-match
await a "ONLINE: Connection interrupted. Retrying..." 5
await b "ONLINE: Connection interrupted. Retrying..." 5
sleep 0.5; shot a online-interrupted
alive
start_server                                        # back on the same database: the match goes on
for _ in $(seq 1 80); do
  [ "$(logged a "seat 1, playing")" -gt "$playing_a" ] && [ "$(logged b "seat 2, playing")" -gt "$playing_b" ] && break
  sleep 0.1
done
[ "$(logged a "seat 1, playing")" -gt "$playing_a" ] || fail "game A did not get back into its match"
[ "$(logged b "seat 2, playing")" -gt "$playing_b" ] || fail "game B did not get back into its match"
grep -q "resumed 1 rooms" "$T/server.log" || fail "the server did not resume the room"
grep -q "no longer available\|seat [12], closed" "$T/a.log" "$T/b.log" && fail "the resumed room was shown as lost"
for _ in 1 2; do send a; send b; sleep 0.3; done
sleep 1; shot a online-resumed
alive
click a 874 32 1; click b 874 32 1                  # "Leave room"

# ---- the update notice, once per run ------------------------------------------
kill "$spid"; wait "$spid" 2>/dev/null
start_server --version 0.99.0
sleep 22                                            # the next HELLO is at most 20 s away
shot a online-update
convert "$shots/online-update.png" -crop 490x225+235+157 +repage "$T/notice.png"
n=$(convert "$T/notice.png" -fuzz 3% -fill white -opaque "rgb(16,30,47)" -fill black +opaque white -format "%[fx:mean]" info:)
awk "BEGIN {exit !($n > 0.5)}" || fail "no update notice panel ($n)"
click a 584 329; click b 584 329                    # "Later" on both
sleep 22                                            # another HELLO, same version
shot a online-update-later
convert "$shots/online-update-later.png" -crop 490x225+235+157 +repage "$T/later.png"
n=$(convert "$T/later.png" -fuzz 3% -fill white -opaque "rgb(16,30,47)" -fill black +opaque white -format "%[fx:mean]" info:)
awk "BEGIN {exit !($n < 0.5)}" || fail "the update notice came back for the same version ($n)"

# ---- the farewell --------------------------------------------------------------
alive
click a 644 436; click b 644 436 1                  # main menu "Exit"
for _ in $(seq 1 100); do
  kill -0 "$GA" 2>/dev/null || kill -0 "$GB" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$GA" 2>/dev/null && fail "game A did not exit"
kill -0 "$GB" 2>/dev/null && fail "game B did not exit"
grep -h "longest frame" "$T/a.log" "$T/b.log"
echo "online play ok"
