# Sourced by the end-to-end scripts that run the real server and two copies
# of the real game, A and B, each on a display of its own: the scratch
# folder, the clean-up, the failure report with every log, and the steps
# both scripts take. Expects `build` (the build tree) and, if the caller
# keeps them, `shots` (the screenshot folder) to be set.
server="$build/server/varnstar-server"
game="$build/app/varnstar"
. "$(dirname "${BASH_SOURCE[0]}")/input_driver.sh"
for tool in Xvfb import-im6.q16; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing"; exit 1; }
done
[ -x "$server" ] || { echo "SKIP: the server is not built"; exit 77; }

T=$(mktemp -d)
shots=${shots:-$T/shots}
mkdir -p "$shots" "$T/a" "$T/b"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in server a b; do echo "--- $f"; grep -v '^INFO: \(GL\|TEXTURE\|SHADER\|FBO\|VAO\|RLGL\|PLATFORM\|DISPLAY\|    \)' "$T/$f.log" | tail -25; done
  exit 1
}

start_server() { # extra arguments; its process is $spid
  "$server" --db "$T/server.db" "$@" >"$T/server.log" 2>&1 &
  spid=$!
  pids+=("$spid")
  for _ in $(seq 1 50); do grep -q "^Listening on" "$T/server.log" && return; sleep 0.1; done
  fail "the server did not start"
}

# Not called in a subshell: the display server's pid must reach the clean-up's
# list, or the display outlives the test.
start_display() { # fifo name, variable -> the display number in that variable
  mkfifo "$T/$1.fd"
  Xvfb -displayfd 3 -screen 0 960x540x24 -nolisten tcp -noreset 3>"$T/$1.fd" >/dev/null 2>&1 &
  pids+=("$!")
  local n; read -r -t 20 n <"$T/$1.fd" || fail "Xvfb did not start"
  printf -v "$2" '%s' "$n"
}

# Game A on display $DA, game B on $DB as the workshop's "guest" pilot;
# returns once both have shown their first frame.
start_games() {
  DISPLAY=":$DA" VARNSTAR_LOCAL_WORKSHOP=1 LOCALAPPDATA="$T/a" "$game" >"$T/a.log" 2>&1 &
  GA=$!; pids+=("$GA")
  DISPLAY=":$DB" VARNSTAR_LOCAL_WORKSHOP=1 VARNSTAR_WORKSHOP_PILOT=guest LOCALAPPDATA="$T/b" "$game" >"$T/b.log" 2>&1 &
  GB=$!; pids+=("$GB")
  for _ in $(seq 1 100); do
    [ "$(grep -l "First game frame displayed." "$T"/a/Varnstar/startup.log "$T"/b/Varnstar/startup.log 2>/dev/null | wc -l)" -eq 2 ] && break
    sleep 0.1
  done
  sleep 0.5
}

display_of() { [ "$1" = a ] && echo "$DA" || echo "$DB"; }
click() { DISPLAY=":$(display_of "$1")" drive mousemove "$2" "$3" click 1; sleep "${4:-0.4}"; }
shot() { DISPLAY=":$(display_of "$1")" import-im6.q16 -window root "$shots/$2.png"; }
alive() { kill -0 "$GA" 2>/dev/null || fail "game A ended"; kill -0 "$GB" 2>/dev/null || fail "game B ended"; }
# Waits until the game's log has a line matching the pattern.
await() { # game pattern seconds
  for _ in $(seq 1 $(( ${3:-10} * 10 ))); do grep -q "$2" "$T/$1.log" && return 0; sleep 0.1; done
  fail "game $1 never logged: $2"
}
