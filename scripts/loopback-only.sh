#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only interface is
# loopback (127.0.0.1, ::1), so that anything it sends to another address
# fails at once instead of leaving the machine:
#
#   scripts/loopback-only.sh COMMAND [ARG]...
#
# ./test runs its tests this way. As root the namespace is made directly.
# Otherwise it is made inside a user namespace, where the command runs as
# the caller's own user and group again (a second user namespace maps them
# back), so that a test sees the same ids as outside. Where no namespace
# can be made (a kernel without unprivileged user namespaces), the command
# runs as it is, with a line saying so.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: scripts/loopback-only.sh COMMAND [ARG]..." >&2
  exit 2
fi
# shellcheck disable=SC2016  # expanded by the inner shell
if [ "$(id -u)" -eq 0 ]; then
  make=(unshare --net --)
  inside='ip link set lo up && exec "$@"'
  ids=()
else
  make=(unshare --net --map-root-user --)
  inside='ip link set lo up && uid=$1 gid=$2 && shift 2 &&
    exec unshare --map-user="$uid" --map-group="$gid" -- "$@"'
  ids=("$(id -u)" "$(id -g)")
fi
if ! "${make[@]}" sh -c "$inside" loopback-only "${ids[@]}" true 2>/dev/null; then
  echo "loopback-only: cannot make a network namespace here; running $1 on the machine's network" >&2
  exec "$@"
fi
exec "${make[@]}" sh -c "$inside" loopback-only "${ids[@]}" "$@"
