#!/usr/bin/env bash
# The Debian packages, checked as a player or an operator meets them:
#   package_check.sh STAGE BUILD-DIR WORK-DIR
# build     makes both packages from BUILD-DIR, runs lintian, checks the
#           service unit (systemd-analyze verify and security) and unpacks
#           the packages into WORK-DIR/root for the stages below
# programs  every program in the unpacked packages (and varnstar-train,
#           which is not shipped) answers --help and --version
# game      the unpacked game starts under Xvfb to its first frame, with its
#           pictures and sounds found from its own path
# server    the unpacked server answers HELLO on loopback
# install   installs both packages with dpkg -i, starts the service, HELLOs
#           it, removes it (the data stays), purges it (nothing stays)
set -u
stage=$1
build=$(cd "$2" && pwd)
work=$3
root="$work/root"
debs="$work/out"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
top=$(cd "$(dirname "$0")/../.." && pwd)
Session=0123456789abcdef0123456789abcdef

server_pid=""
# A check that fails half-way leaves no server behind.
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
need_unpacked() { [ -x "$root/usr/games/varnstar" ] || fail "no unpacked packages in $root (package.build failed)"; }

# POSTs one request line to a server on PORT and prints the answer.
ask() { curl -s --max-time 10 --data-binary "$2" "http://127.0.0.1:$1/varnstar/v1"; }

# Starts the server (arguments as given) in the background with its output
# in $1; sets $server_pid and $server_port once it listens.
start_server() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  server_pid=$!
  server_port=""
  for _ in $(seq 1 100); do
    server_port=$(sed -n 's/^Listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$server_port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "--- server output"; cat "$log"
  fail "the server did not start listening"
}

stop_server() {
  kill -TERM "$server_pid" 2>/dev/null
  wait "$server_pid"
  local code=$?
  server_pid=""
  [ "$code" = 0 ] || fail "the server ended with code $code after SIGTERM"
}

build_stage() {
  rm -rf "$work"
  mkdir -p "$work"
  "$top/packaging/debian/make-packages" "$build" "$debs" || fail "the packages were not made"
  local game="$debs/varnstar_${version}_$(dpkg --print-architecture).deb"
  local server="$debs/varnstar-server_${version}_$(dpkg --print-architecture).deb"
  [ -f "$game" ] && [ -f "$server" ] || fail "missing package files: $(ls "$debs")"

  echo "--- lintian"
  if command -v lintian >/dev/null 2>&1; then
    # Root gets a warning of lintian's own on standard error, not a tag.
    lintian --fail-on error,warning --display-info "$game" "$server" 2>&1 | grep -v 'not recommended'
    [ "${PIPESTATUS[0]}" = 0 ] || fail "lintian found errors or warnings"
    echo "lintian: no error, no warning"
  else
    fail "lintian is not installed (scripts/bootstrap installs it)"
  fi

  mkdir -p "$root"
  dpkg-deb -x "$game" "$root" && dpkg-deb -x "$server" "$root" || fail "the packages do not unpack"
  local expected=(
    usr/games/varnstar usr/games/mapcheck usr/games/varnstar-arena usr/games/varnstar-greedy-bot
    usr/games/varnstar-forecast-bot usr/share/man/man1/varnstar-forecast-bot.1.gz
    usr/share/varnstar/galaxy-icon.png usr/share/varnstar/sound-capture.wav
    usr/share/applications/varnstar.desktop usr/share/applications/varnstar-map-file.desktop
    usr/share/mime/packages/varnstar.xml usr/share/icons/hicolor/16x16/apps/varnstar.png
    usr/share/icons/hicolor/256x256/apps/varnstar.png
    usr/share/man/man6/varnstar.6.gz usr/share/man/man1/mapcheck.1.gz usr/share/man/man1/varnstar-arena.1.gz
    usr/share/doc/varnstar/copyright usr/share/doc/varnstar/changelog.gz
    usr/sbin/varnstar-server usr/share/man/man8/varnstar-server.8.gz lib/systemd/system/varnstar-server.service
    etc/default/varnstar-server usr/share/doc/varnstar-server/examples/haproxy.cfg
    usr/share/doc/varnstar-server/copyright usr/share/doc/varnstar-server/changelog.gz
  )
  for f in "${expected[@]}"; do [ -e "$root/$f" ] || fail "the packages lack /$f"; done
  # The desktop entries start the packaged game by its full path.
  grep -qx 'Exec="/usr/games/varnstar" %u' "$root/usr/share/applications/varnstar.desktop" \
    || fail "the launcher does not start /usr/games/varnstar: $(grep Exec "$root/usr/share/applications/varnstar.desktop")"
  # The runtime libraries the game opens itself are named, beside the linked ones.
  local depends
  depends=$(dpkg-deb -f "$game" Depends)
  for lib in libc6 libcurl4 libx11-6 libgl1 libxrandr2; do
    case ", $depends," in *", $lib"[\ ,]*) ;; *) fail "varnstar does not depend on $lib: $depends" ;; esac
  done
  depends=$(dpkg-deb -f "$server" Depends)
  for lib in libc6 libssl3 libsqlite3-0 libpq5; do
    case ", $depends," in *", $lib"[\ ,]*) ;; *) fail "varnstar-server does not depend on $lib: $depends" ;; esac
  done
  dpkg-deb -I "$server" conffiles | grep -qx /etc/default/varnstar-server \
    || fail "/etc/default/varnstar-server is not a conffile"

  echo "--- the service unit"
  local unit="$root/lib/systemd/system/varnstar-server.service"
  # Verified here against the unpacked program; the install stage verifies
  # the installed unit as systemd itself would load it.
  sed "s|/usr/sbin/varnstar-server|$root/usr/sbin/varnstar-server|" "$unit" >"$work/varnstar-server.service"
  systemd-analyze verify --man=no "$work/varnstar-server.service" || fail "systemd-analyze verify refuses the unit"
  echo "systemd-analyze verify: ok"
  local score
  score=$(systemd-analyze security --offline=yes "$unit" 2>&1 | grep 'Overall exposure level')
  echo "$score"
  systemd-analyze security --offline=yes --threshold=25 "$unit" >/dev/null 2>&1 \
    || fail "the unit's exposure is above 2.5: $score"
  for debfile in "$game" "$server"; do
    echo "$(basename "$debfile"): $(stat -c %s "$debfile") bytes, installed $(dpkg-deb -f "$debfile" Installed-Size) KiB"
  done
  echo "packages built, lintian clean, unit verified"
}

# Prints why the program fails --help or --version, or nothing.
program_fault() {
  local program=$1 out err code
  out=$("$program" --help 2>/dev/null </dev/null)
  code=$?
  [ "$code" = 0 ] || { echo "--help exits $code"; return; }
  [ -n "$out" ] || { echo "--help prints nothing on standard output"; return; }
  out=$("$program" --version 2>/dev/null </dev/null)
  code=$?
  [ "$code" = 0 ] || { echo "--version exits $code"; return; }
  case "$out" in *"$version"*) ;; *) echo "--version does not print $version: $out" ;; esac
}

programs_stage() {
  need_unpacked
  local programs=("$root"/usr/games/* "$root"/usr/sbin/*) faults=0 fault
  [ -x "$build/tools/train/varnstar-train" ] && programs+=("$build/tools/train/varnstar-train")
  for program in "${programs[@]}"; do
    fault=$(program_fault "$program")
    if [ -n "$fault" ]; then
      echo "FAIL: $(basename "$program"): $fault"
      faults=$((faults + 1))
    else
      echo "ok: $(basename "$program") answers --help and --version"
    fi
  done
  [ "$faults" = 0 ] || fail "$faults of ${#programs[@]} programs do not answer --help and --version"
}

game_stage() {
  need_unpacked
  local data
  data=$(mktemp -d)
  # A null audio device, so that the sounds are loaded on any machine.
  ALSA_CONFIG_PATH="$top/tests/screens/null_alsa.conf" PULSE_SERVER=unix:/nonexistent/pulse \
    LOCALAPPDATA="$data" "$root/usr/games/varnstar" >"$data/stdout" 2>&1 &
  local pid=$! log="$data/Varnstar/startup.log"
  for _ in $(seq 1 150); do
    grep -q "First game frame displayed." "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  grep -q "First game frame displayed." "$log" 2>/dev/null \
    || { cat "$data/stdout"; rm -rf "$data"; fail "the packaged game showed no first frame"; }
  local faults=""
  grep -q "Sound effects ready: 10." "$log" || faults="the sounds were not found; "
  grep -qF "$root/usr/share/varnstar/galaxy-icon.png] File loaded successfully" "$log" \
    || faults="${faults}the menu picture was not loaded from /usr/share/varnstar"
  [ -z "$faults" ] || { cat "$log"; rm -rf "$data"; fail "$faults"; }
  rm -rf "$data"
  echo "the packaged game showed its first frame, with its pictures and sounds from /usr/share/varnstar"
}

server_stage() {
  need_unpacked
  local data answer
  data=$(mktemp -d)
  start_server "$data/log" "$root/usr/sbin/varnstar-server" --listen 127.0.0.1:0 --db "$data/server.db"
  answer=$(ask "$server_port" "HELLO $Session $version")
  stop_server
  rm -rf "$data"
  [ "$answer" = "VERSION $version" ] || fail "HELLO was answered \"$answer\""
  echo "the packaged server answered HELLO with VERSION $version"
}

# Everything a package left: its files (not the folders it shares) and the
# service's state, settings and enable links.
leftovers() {
  local f
  while IFS= read -r f; do
    [ -d "$f" ] && continue  # folders shared with others, /lib among them
    [ -e "$f" ] || [ -L "$f" ] && echo "$f"
  done <"$work/installed-files"
  for f in /etc/default/varnstar-server /var/lib/varnstar-server /var/lib/private/varnstar-server \
           /etc/systemd/system/multi-user.target.wants/varnstar-server.service \
           /etc/systemd/system/varnstar-server.service; do
    [ -e "$f" ] || [ -L "$f" ] && echo "$f"
  done
  ls /var/lib/systemd/deb-systemd-helper-enabled/ 2>/dev/null | grep varnstar-server | sed 's|^|deb-systemd-helper state: |'
  dpkg-query -W -f='${Package} ${Status}\n' varnstar varnstar-server 2>/dev/null | grep -v 'not-installed' \
    | sed 's|^|dpkg still knows: |'
}

# The part that needs the service manager's stand-in or the real one: the
# service is running and answers HELLO on its configured address.
check_service_answers() {
  local answer=""
  for _ in $(seq 1 50); do
    answer=$(ask 47832 "HELLO $Session $version")
    [ -n "$answer" ] && break
    sleep 0.2
  done
  if [ "$answer" != "VERSION $version" ]; then
    [ -f "$work/service.log" ] && { echo "--- service output"; cat "$work/service.log"; }
    fail "the service answered HELLO with \"$answer\""
  fi
  echo "the service answered HELLO with VERSION $version"
}

install_body() {
  local systemd=$1
  export DEBIAN_FRONTEND=noninteractive
  # On the real system a check that fails half-way still takes both away.
  [ "$systemd" = 0 ] || trap 'apt-get purge -y -q varnstar varnstar-server >/dev/null 2>&1' EXIT
  dpkg -i "$debs"/varnstar_*.deb "$debs"/varnstar-server_*.deb >"$work/dpkg.log" 2>&1 \
    || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
  echo "dpkg -i: both installed"
  dpkg-query -L varnstar varnstar-server | sort -u >"$work/installed-files"
  systemd-analyze verify varnstar-server.service || fail "systemd-analyze verify refuses the installed unit"
  echo "systemd-analyze verify of the installed unit: ok"
  [ -L /etc/systemd/system/multi-user.target.wants/varnstar-server.service ] \
    || fail "the install did not enable the service"
  echo "the service is enabled"
  [ -x /usr/games/varnstar ] || fail "/usr/games/varnstar is missing"
  /usr/games/mapcheck --version >/dev/null || fail "the installed mapcheck does not run"

  if [ "$systemd" = 1 ]; then
    systemctl is-active --quiet varnstar-server.service || fail "the install did not start the service"
    check_service_answers
  else
    # No service manager runs here, so the package's scripts start nothing.
    # Run the unit's command as systemd would: its settings file, its
    # state directory, an unprivileged user of its own and no rights.
    echo "systemd is not running here: the unit's command is started by hand, without systemd's sandbox"
    local user=nobody
    install -d -m 700 -o "$user" /var/lib/private/varnstar-server
    ln -sfn private/varnstar-server /var/lib/varnstar-server
    # systemd shows a dynamic user its directory through a mount of the
    # service's own; the stand-in opens the way in this throw-away layer.
    chmod 711 /var/lib/private
    # shellcheck disable=SC1091
    . /etc/default/varnstar-server
    local exec_start
    exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/varnstar-server.service)
    [ "$exec_start" = '/usr/sbin/varnstar-server $VARNSTAR_SERVER_OPTIONS' ] || fail "unexpected ExecStart: $exec_start"
    # shellcheck disable=SC2086
    (cd /var/lib/varnstar-server && exec setpriv --reuid="$user" --regid=nogroup --clear-groups --no-new-privs \
        --inh-caps=-all --bounding-set=-all /usr/sbin/varnstar-server $VARNSTAR_SERVER_OPTIONS) >"$work/service.log" 2>&1 &
    server_pid=$!
    check_service_answers
    stop_server
    grep -q "Listening on 127.0.0.1:47832" "$work/service.log" || fail "the service did not log its address"
  fi
  [ -s /var/lib/varnstar-server/varnstar-server.db ] || fail "the service kept no store in its state directory"

  dpkg -r varnstar-server >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
  [ "$systemd" = 0 ] || ! systemctl is-active --quiet varnstar-server.service || fail "removal left the service running"
  [ -s /var/lib/varnstar-server/varnstar-server.db ] || fail "removing the package deleted the server's data"
  [ -f /etc/default/varnstar-server ] || fail "removing the package deleted its settings"
  [ ! -e /usr/sbin/varnstar-server ] || fail "removing the package left the program"
  echo "removed: the program is gone, the data and the settings stay"

  apt-get purge -y -q varnstar varnstar-server >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "apt-get purge failed"; }
  local left
  left=$(leftovers)
  [ -z "$left" ] || fail "purging left behind:
$left"
  echo "purged: nothing of either package is left"
}

install_stage() {
  [ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
  [ -f "$work/out/varnstar-server_${version}_$(dpkg --print-architecture).deb" ] || fail "no packages (package.build failed)"
  if [ -d /run/systemd/system ]; then
    # The real service manager sees only the real system: installing there
    # changes this machine, which CI may do and a developer opts into.
    [ "${CI:-}" = true ] || [ "${VARNSTAR_PACKAGE_SYSTEM_INSTALL:-0}" = 1 ] \
      || skip "systemd runs here, so the install would change this machine: set VARNSTAR_PACKAGE_SYSTEM_INSTALL=1 (CI does)"
    dpkg-query -W -f='${Status}' varnstar-server 2>/dev/null | grep -q 'ok installed' \
      && skip "varnstar-server is installed on this machine already; the check would replace it"
    install_body 1
    return
  fi
  # No service manager: install into this machine's own system as seen
  # through a private, throw-away layer over /etc, /usr and /var, in a
  # network namespace of its own (the service takes the fixed port).
  command -v unshare >/dev/null || skip "unshare is missing"
  if [ -z "${VARNSTAR_PACKAGE_LAYER:-}" ]; then
    VARNSTAR_PACKAGE_LAYER=1 exec unshare --mount --net --fork bash "$0" "$stage" "$build" "$work"
  fi
  mount --make-rprivate / || skip "no private mounts here"
  local layer="$work/layer"
  mkdir -p "$layer"
  mount -t tmpfs tmpfs "$layer" || skip "no tmpfs here"
  for d in etc usr var; do
    mkdir -p "$layer/$d.upper" "$layer/$d.work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$layer/$d.upper,workdir=$layer/$d.work" "/$d" \
      || skip "no overlay file system here"
  done
  ip link set lo up || fail "loopback cannot be brought up"
  echo "installing into a private layer over this machine's /etc, /usr and /var"
  install_body 0
}

case "$stage" in
  build) build_stage ;;
  programs) programs_stage ;;
  game) game_stage ;;
  server) server_stage ;;
  install) install_stage ;;
  *) fail "unknown stage $stage" ;;
esac
