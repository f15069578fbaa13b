# Sourced by the program-level screen tests: starts the real game (build
# folder in $1) with a fresh data folder, waits for its first frame, focuses
# its window, and defines fail() and the pointer and picture helpers click,
# grab and differs. Leaves $data, $pid, $log and $wid set. A caller that sets
# the array game_args first starts the game with those arguments.
build=$1
game="$build/app/varnstar"
data=${data:-$(mktemp -d)}  # a caller may prepare the data folder first
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$data"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/input_driver.sh"
for tool in import-im6.q16 compare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing"; exit 1; }
done
LOCALAPPDATA="$data" "$game" ${game_args[@]+"${game_args[@]}"} >"$data/stdout" 2>"$data/stderr" &
pid=$!
log="$data/Varnstar/startup.log"
for _ in $(seq 1 100); do
  grep -q "First game frame displayed." "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
fail() { echo "FAIL: $*"; echo "--- stdout"; tail -20 "$data/stdout"; echo "--- stderr"; cat "$data/stderr"; exit 1; }
kill -0 "$pid" 2>/dev/null || fail "the game ended early"
wid=$(drive search --pid "$pid" 2>/dev/null | head -1)
[ -n "$wid" ] || fail "no window"
drive windowfocus --sync "$wid" 2>/dev/null || drive windowfocus "$wid"
sleep 0.5

# Window-relative clicks; the window is 960 x 540, so canvas and window agree.
click() { drive mousemove --window "$wid" "$1" "$2" click 1; sleep 0.6; }
grab() { import-im6.q16 -window root -crop "$3x$4+$1+$2" +repage "$data/$5.png"; }
differs() { local n; n=$(compare -metric AE "$data/$1.png" "$data/$2.png" null: 2>&1 | cut -d' ' -f1); [ "${n%.*}" -gt 20 ]; }
# How many pixels of a grabbed picture are within 12 % of the colour "R,G,B".
pixels_of() {
  convert "$data/$1.png" -alpha off -fuzz 12% -fill white -opaque "rgb($2)" -fill black +opaque white \
    -format "%[fx:round(mean*w*h)]" info:
}
