#!/usr/bin/env bash
# The main job as a user runs it, on this build tree (scripts/run.sh with
# QS_RUN_PREBUILT=1), then its normal stop: Ctrl-C (SIGINT to its process
# group, as a terminal sends it) with the VPN part, SIGTERM without it. The
# stop ends every process, the namespace and the account, says where the
# run's files are, and no log of the run folder (the VPN client's own
# included) holds an ERROR or FATAL line or log4cxx's complaint; the logs
# that the run lists carry dates.
#   mainjob_test.sh <build folder> <vpn|no-vpn>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
mode=$2
# shellcheck source=../../scripts/qs-system.sh
source "$repo/scripts/qs-system.sh"
if ! qs_preflight; then
  echo "SKIPPED: the main job needs root rights and network namespaces"
  exit 77
fi

base=$(mktemp -d /tmp/qs-mainjob.XXXXXX)
chmod 0755 "$base"
out=$base/run.out
pid=""
keep=0
cleanup() {
  [ -z "$pid" ] || kill -KILL -- "-$pid" 2>/dev/null
  # The link the run made in the build tree, when it names this test's run.
  [[ $(readlink "$build/run" 2>/dev/null) != "$base/"* ]] || rm -f "$build/run"
  if [ "$keep" = 1 ]; then echo "Files of the run: $base"; else rm -rf "$base"; fi
}
trap cleanup EXIT
fail() {
  echo "FAILED at step: $1"
  keep=1
  echo "---- run.sh's output (last lines)"
  tail -n 40 "$out"
  exit 1
}
step() { echo "step: $1"; }
wait_out() {
  local end=$((SECONDS + $2))
  until grep -qF -- "$1" "$out" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
}

options=()
[ "$mode" = vpn ] || options=(--no-vpn)
step "run.sh starts the system on the build tree"
# A session of its own, with SIGINT at its default as on a terminal (a
# background job of a script would inherit it ignored).
QS_RUN_PREBUILT=1 QS_RUN_BUILD_DIR=$build QS_RUN_WORK=$base python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash"] + sys.argv[1:])' "$repo/scripts/run.sh" "${options[@]}" >"$out" 2>&1 </dev/null &
pid=$!
wait_out "Run folder " 120 || fail "run.sh starts the system on the build tree"
work=$(sed -n 's/^Run folder \([^ ]*\) .*/\1/p' "$out" | head -n 1)
[[ $work == "$base/qs-run."* ]] || fail "the run folder lies in QS_RUN_WORK ($work)"

step "the interface is admitted"
wait_out "qa0: healthy, access granted" 180 || fail "the interface is admitted"
if [ "$mode" = vpn ]; then
  step "the VPN connects"
  wait_out "VPN: connected, 10.0.0.1" 180 || fail "the VPN connects"
  signal=INT
  status=130
  # As the terminal sends Ctrl-C: to the whole foreground process group.
  kill -INT -- "-$pid"
else
  signal=TERM
  status=143
  kill -TERM "$pid"
fi
step "the stop (SIG$signal) ends run.sh with status $status"
end=$((SECONDS + 150))
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
kill -0 "$pid" 2>/dev/null && fail "the stop (SIG$signal) ends run.sh with status $status"
wait "$pid"
got=$?
pid=""
[ "$got" = "$status" ] || fail "the stop (SIG$signal) ends run.sh with status $status (it was $got)"

step "it says that it stops and where the run's files are"
grep -qF "Stopping (SIG$signal) ..." "$out" && grep -qF "The run folder $work (" "$out" &&
  grep -qF "  logs: " "$out" && grep -qF "the policy server's records: journal.jsonl" "$out" ||
  fail "it says that it stops and where the run's files are"
if [ "$mode" = vpn ]; then
  grep -qF "the VPN client's log: root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log" "$out" ||
    fail "it names the VPN client's log"
fi
step "nothing of the run is left: processes, namespace, account, mounts"
run_pid=$(sed -n 's/^Namespace qs-run-\([0-9]*\),.*/\1/p' "$out" | head -n 1)
[ -n "$run_pid" ] || fail "the namespace is named"
grep -qF "Every process of the run has ended; the namespace qs-run-$run_pid and the account qsu$run_pid are removed." "$out" ||
  fail "it says that nothing is left"
! ip netns list | grep -qw "qs-run-$run_pid" || fail "the namespace qs-run-$run_pid is removed"
! id "qsu$run_pid" >/dev/null 2>&1 || fail "the account qsu$run_pid is removed"
! pgrep -f -- "$work/" >/dev/null || fail "no process runs from the run folder: $(pgrep -af -- "$work/")"
! grep -qF -- "$work" /proc/mounts || fail "nothing is mounted below the run folder"

logs=("$work"/*.log)
[ "$mode" != vpn ] || logs+=("$work/root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log")
step "no log of the run holds an ERROR or FATAL line or log4cxx's complaint"
found=0
for log in "${logs[@]}"; do
  [ -f "$log" ] || fail "the log $log is there"
  if grep -qE " (ERROR|FATAL) |^log4cxx:" "$log"; then
    found=1
    grep -E " (ERROR|FATAL) |^log4cxx:" "$log" | head -n 10 | sed "s|^|  $(basename "$log"): |"
  fi
done
[ "$found" = 0 ] || fail "no log of the run holds an ERROR or FATAL line or log4cxx's complaint"
# Each record begins with its date and time: every line of the watcher's, and
# every line with a level and the first line of the others (a message may hold
# line ends of its own).
step "the logs of the system's programs carry dates"
date='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.,][0-9]{3} '
for name in keeperd agent policyserver watcher menubar; do
  log=$work/$name.log
  head -n 1 "$log" | grep -qE "$date" || fail "the first line of $name.log carries its date"
  undated=$( (if [ "$name" = watcher ]; then cat "$log"; else grep -E ' (TRACE|DEBUG|INFO|WARN|ERROR|FATAL) ' "$log"; fi) |
    grep -vE "$date")
  [ -z "$undated" ] || {
    printf '%s\n' "$undated" | head -n 5
    fail "the records of $name.log carry dates"
  }
done
echo "passed"
