#!/usr/bin/env bash
# scripts/loopback-only.sh, which ./test runs its tests under:
#
#   loopback-only-test.sh SCRIPT
#
# Inside it a server on 127.0.0.1 and one on ::1 answer, an address off
# this machine (192.0.2.1, 2001:db8::1: documentation ranges) has no route
# (asked of a UDP socket, which sends nothing), the caller's user and group ids are what they are
# outside, and the command's status comes back. Exits 77 (skipped) where
# no network namespace can be made.
set -u
script=$(realpath "${1:?path to loopback-only.sh}")
fail() { echo "FAIL (loopback-only): $*"; exit 1; }
out=$("$script" true 2>&1)
[[ $out == *"cannot make a network namespace"* ]] && { echo "SKIP (loopback-only): $out"; exit 77; }

ids="$(id -u) $(id -g)"
report=$("$script" /usr/bin/python3 - "$ids" <<'PY'
import os, socket, sys
def reach(family, address):
    # A UDP socket's connect only looks for a route: nothing is sent,
    # inside the namespace or (where the script is at fault) outside it.
    s = socket.socket(family, socket.SOCK_DGRAM)
    try:
        s.connect((address, 9))
        return 'routed'
    except OSError:
        return 'unreachable'
    finally:
        s.close()
def answers(family, address):
    server = socket.socket(family)
    server.bind((address, 0))
    server.listen(1)
    client = socket.create_connection(server.getsockname()[:2], timeout=3)
    peer, _ = server.accept()
    client.sendall(b'x')
    ok = peer.recv(1) == b'x'
    for s in (client, peer, server):
        s.close()
    return ok
print(answers(socket.AF_INET, '127.0.0.1'), answers(socket.AF_INET6, '::1'),
      reach(socket.AF_INET, '192.0.2.1'), reach(socket.AF_INET6, '2001:db8::1'),
      os.getuid(), os.getgid())
PY
)
[[ $report == "True True unreachable unreachable $ids" ]] ||
  fail "inside: loopback v4, v6, an outside v4, v6, uid, gid: '$report', wanted 'True True unreachable unreachable $ids'"
"$script" sh -c 'exit 7'
status=$?
((status == 7)) || fail "the command's status 7 came back as $status"
echo "ok (loopback-only): loopback answers, 192.0.2.1 and 2001:db8::1 are unreachable, ids $ids, status passed on"
