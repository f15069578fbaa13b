#!/usr/bin/env bash
# Runs the connectivity case in a network namespace of its own, where only
# loopback exists (brought up, so it has its address). Skipped (77) where no
# namespace can be made.
set -u
tests=$1
if [ "$(id -u)" -eq 0 ]; then
  ns=(unshare --net)
elif unshare --net --map-root-user true 2>/dev/null; then
  ns=(unshare --net --map-root-user)
else
  echo "SKIP: no network namespace (needs root or user namespaces)"
  exit 77
fi
exec "${ns[@]}" bash -c 'ip link set lo up && VARNSTAR_EXPECT_OFFLINE=1 exec "$0" --gtest_filter=Connectivity.*' "$tests"
