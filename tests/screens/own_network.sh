# Sourced by the end-to-end scripts that use the fixed workshop port: the
# script starts itself again in a network namespace of its own (as root, or
# through a user namespace where the system allows one), so no other run can
# hold that port, and brings loopback up there. Exits 77 (skip) where no
# namespace can be made.
#   enter_own_network MARKER_VARIABLE "$0" "$@"
enter_own_network() {
  local marker=$1
  shift
  if [ -z "${!marker:-}" ]; then
    export "$marker=1"
    if [ "$(id -u)" -eq 0 ]; then
      exec unshare --net bash "$@"
    fi
    unshare --net --map-root-user true 2>/dev/null || { echo "SKIP: no network namespace (needs root or user namespaces)"; exit 77; }
    exec unshare --net --map-root-user bash "$@"
  fi
  ip link set lo up 2>/dev/null || { echo "FAIL: loopback cannot be brought up"; exit 1; }
}
