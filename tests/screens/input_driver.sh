# Sourced by the screen scripts: every step of input driven into the game
# window goes through drive(), which gives the step a time limit. A stuck
# xdotool call (a window that never maps, a display that stopped answering)
# then fails that step with its name instead of waiting out the whole test's
# time limit. VARNSTAR_DRIVE_TIMEOUT sets the limit in seconds (default 10).
command -v xdotool >/dev/null 2>&1 || { echo "FAIL: xdotool is missing"; exit 1; }
drive() {
  local rc=0
  timeout --kill-after=2 "${VARNSTAR_DRIVE_TIMEOUT:-10}" xdotool "$@" || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "FAIL: input step timed out after ${VARNSTAR_DRIVE_TIMEOUT:-10} s: xdotool $*" >&2
  fi
  return "$rc"
}
