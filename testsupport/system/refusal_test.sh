#!/usr/bin/env bash
# Unsigned clients of the whole system in a private network namespace:
#   refusal_test.sh <build folder>
# An unsigned process (the Python interpreter) connects to the posture
# service on 25427, the agent service on 25428, keeperd's named channel and
# vpnkeeperd's; each refuses it with exactly one line in its log. keeperd
# writes to the system log: it runs with a private /dev whose log socket is
# this scenario's receiver. Exit 0 passed, 1 failed (the step that did not
# happen is named), 77 skipped (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-refusal 180

support="$QS_WORK/root/Library/Application Support/QuillgateSentrel"
runs="$QS_WORK/root/var/run/namedconnections"
client="$here/unsigned_client.py"

# The system log of one program: a receiver on a socket of this run.
start_syslog() {
  qs_spawn syslog python3 -u -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
print("ready", flush=True)
while True:
    print(s.recv(65536).decode(errors="replace"), flush=True)
' "$QS_WORK/syslog.sock"
  qs_wait_for "$QS_WORK/syslog.log" "ready" 30
}

# keeperd with a /dev of its own (the usual devices, and "log" the receiver's
# socket), in a mount namespace of its own.
start_keeperd_with_syslog() {
  local dev="$QS_WORK/dev"
  mkdir -p "$dev"
  qs_spawn keeperd unshare -m --propagation private bash -c '
dev=$1 sock=$2
shift 2
for n in null zero random urandom full tty; do
  touch "$dev/$n" && mount --bind "/dev/$n" "$dev/$n" || exit 1
done
for d in pts shm; do
  mkdir -p "$dev/$d" && mount --bind "/dev/$d" "$dev/$d" || exit 1
done
ln -sf "$sock" "$dev/log"
mount --rbind "$dev" /dev || exit 1
exec "$@"' keeperd "$dev" "$QS_WORK/syslog.sock" "$QS_BUILD/keeperd/keeperd"
  qs_wait_listening 25427 "$QS_PID_keeperd"
}

# Lines of the file that hold every one of the texts.
count_lines() {
  local file=$1
  shift
  python3 - "$file" "$@" <<'PY'
import sys
path, texts = sys.argv[1], sys.argv[2:]
try:
    lines = open(path, errors="replace").read().splitlines()
except OSError:
    lines = []
print(sum(1 for l in lines if all(t in l for t in texts)))
PY
}

# Waits (20 s) for a line with every text, then wants exactly one.
exactly_one_line() {
  local file=$1
  shift
  local end=$((SECONDS + 20))
  until [ "$(count_lines "$file" "$@")" -ge 1 ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
  sleep 0.5
  [ "$(count_lines "$file" "$@")" -eq 1 ]
}

step "scratch root with the signed deliverables and vpnkeeperd"
{ qs_make_root && qs_vpn_make_root; } || fail "scratch root with the signed deliverables and vpnkeeperd"
# The agent service logs its info lines to its output.
cp "$support/macsentrelbackend_log.xml" "$support/macagent_sentrel_service_log.xml"
step "network namespace"
qs_make_netns || fail "network namespace"
step "a system log for keeperd"
start_syslog || fail "a system log for keeperd"
step "keeperd serves the posture service"
start_keeperd_with_syslog || fail "keeperd serves the posture service"
step "agent service listens on 25428"
qs_start_agent || fail "agent service listens on 25428"
step "vpnkeeperd registers its service"
qs_start_vpnkeeperd || fail "vpnkeeperd registers its service"

# An unsigned TCP client of the port is closed, and the server's log has
# exactly one refusal line for its port.
refused_tcp() {
  local port=$1 server=$2 log=$3
  step "an unsigned client of $port is closed"
  qs_in_ns python3 -u "$client" tcp "$port" >"$QS_WORK/client-$port.log" 2>&1
  grep -q "^closed" "$QS_WORK/client-$port.log" || fail "an unsigned client of $port is closed"
  local own
  own=$(sed -n 's/^port //p' "$QS_WORK/client-$port.log")
  step "the $server logs the refusal once"
  exactly_one_line "$QS_WORK/$log" "Closing connection for Client IP" "$own" || fail "the $server logs the refusal once"
}

# An unsigned request on the named channel whose name begins with prefix is
# refused, and the daemon's log has exactly one refusal line for its pid.
refused_named() {
  local daemon=$1 prefix=$2 operation=$3 log=$4 pidText=$5
  step "$daemon's channel refuses an unsigned request"
  local channel
  channel=$(ls "$runs" | grep -F "$prefix" | head -n 1)
  [ -n "$channel" ] || fail "$daemon's channel refuses an unsigned request"
  qs_in_ns python3 -u "$client" named "$runs/$channel" "$operation" >"$QS_WORK/client-$daemon.log" 2>&1
  grep -q "^reply .*refused" "$QS_WORK/client-$daemon.log" || fail "$daemon's channel refuses an unsigned request"
  local pid
  pid=$(sed -n 's/^pid //p' "$QS_WORK/client-$daemon.log")
  step "$daemon logs the refusal once"
  exactly_one_line "$QS_WORK/$log" "request from pid $pid$pidText" "refused" || fail "$daemon logs the refusal once"
}

refused_tcp 25427 "posture service" keeperd.log
refused_tcp 25428 "agent service" agent.log
refused_named keeperd com.korvelnetworks.QuillgateSentrelRemoteService. 'handleAutoUpdateMessage:' syslog.log " "
refused_named vpnkeeperd com.korvelnetworks.VPNkeeperd. removeAllConfigurations vpnkeeperd.log ","
echo "PASSED: refusal"
