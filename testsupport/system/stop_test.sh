#!/usr/bin/env bash
# Stops of the two commands while they build, as a user gives them: SIGTERM
# to scripts/run.sh and Ctrl-C (SIGINT to its process group, as a terminal
# sends it) while it builds its Release tree, and SIGTERM to scripts/test.sh
# while it builds its sanitizer tree. Each ends what it started (cmake, ninja
# and the compilers), says that it stopped and where the build's logs are,
# and exits with 128 and the signal; nothing runs from its build tree after.
# The trees are scratch folders of this test. A build folder of another user
# is named, not advised for removal unless it is a build tree of this checkout. run.sh needs root rights and
# network namespaces: skipped (77) without them.
#   stop_test.sh
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$repo/scripts/qs-system.sh"
if ! qs_preflight >/dev/null 2>&1; then
  echo "SKIPPED: run.sh needs root rights and network namespaces"
  exit 77
fi

scratch=$(mktemp -d /tmp/qs-stops.XXXXXX)
pid=""
trap '[ -z "$pid" ] || kill -KILL -- "-$pid" 2>/dev/null; pkill -KILL -f -- "$scratch/" 2>/dev/null; rm -rf "$scratch"' EXIT
failed=0
check() {
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failed=1; fi
}
# Starts the command in a session of its own with SIGINT at its default, as
# on a terminal; its output goes to the file.
start() {
  local out=$1
  shift
  python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' "$@" >"$out" 2>&1 </dev/null &
  pid=$!
}
# Waits (seconds) until the file holds a line that matches the regex.
wait_line() {
  local end=$((SECONDS + $3))
  until grep -qE -- "$2" "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
}
# Waits (120 s) for the command's end; its status in $status ("" when it
# did not end).
ended() {
  local end=$((SECONDS + 120))
  status=""
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && return 1
  wait "$pid"
  status=$?
  pid=""
}
nothing_runs_from() { ! pgrep -f -- "$1/" >/dev/null; }

# A build folder that belongs to someone else is named with its owner; only a
# build tree of this checkout is advised for removal, and nothing is built.
foreign=$scratch/foreign
mkdir -p "$foreign" && chown 65534 "$foreign"
out=$(QS_RUN_BUILD_DIR=$foreign bash "$repo/scripts/run.sh" --no-vpn 2>&1)
check "another user's folder stops run.sh" [ $? = 1 ]
check "it is named with its owner, not advised for removal" \
  bash -c 'grep -qF "$1 belongs to $2, not to" <<<"$3" && ! grep -q "rm -rf" <<<"$3"' _ "$foreign" "$(id -nu 65534)" "$out"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$repo" >"$foreign/CMakeCache.txt"
out=$(QS_RUN_BUILD_DIR=$foreign bash "$repo/scripts/run.sh" --no-vpn 2>&1)
check "a build tree of this checkout that another user owns may be removed" grep -qF "(sudo rm -rf $foreign)" <<<"$out"
check "nothing was built in either" [ ! -e "$foreign.build.log" ]

# run.sh, stopped by SIGTERM, then by Ctrl-C, while it builds.
release=$scratch/release
for signal in TERM INT; do
  start "$scratch/run-$signal.out" env QS_RUN_BUILD_DIR="$release" QS_RUN_JOBS=2 bash "$repo/scripts/run.sh" --no-vpn
  check "run.sh builds (SIG$signal case)" wait_line "$scratch/run-$signal.out" "^Building in Release \(.*\): [0-9]+ of [0-9]+ steps" 300
  # The compilers are at work.
  check "the build runs compilers (SIG$signal case)" wait_line "$release.build.log" '^\[[0-9]+/[0-9]+\] Building' 300
  if [ "$signal" = TERM ]; then kill -TERM "$pid"; else kill -INT -- "-$pid"; fi
  ended
  expected=$((128 + $(kill -l "$signal")))
  check "SIG$signal ends run.sh with $expected" [ "$status" = "$expected" ]
  check "it says that it stopped the build and where the logs are" \
    grep -qF "Stopped (SIG$signal) during the build: the build is ended and nothing of the system was started (the build's logs: $release.configure.log, $release.build.log)." "$scratch/run-$signal.out"
  check "nothing runs from the build tree after SIG$signal" nothing_runs_from "$release"
  check "no run folder was made" [ ! -e "$release/run" ]
done

# test.sh, stopped by SIGTERM while it builds.
tree=$scratch/test
start "$scratch/test.out" env QS_TEST_BUILD_DIR="$tree" bash "$repo/scripts/test.sh"
check "test.sh builds" wait_line "$scratch/test.out" '^\[[0-9]+/[0-9]+\] Building' 300
kill -TERM "$pid"
ended
check "SIGTERM ends test.sh with 143" [ "$status" = 143 ]
check "it says that nothing it started runs and where its trees are" \
  grep -qF "test.sh: stopped (SIGTERM): nothing it started runs any more; the build trees ($tree, " "$scratch/test.out"
check "nothing runs from its tree after" nothing_runs_from "$tree"

[ "$failed" = 0 ] || { for f in "$scratch"/*.out; do echo "---- $f"; tail -n 20 "$f"; done; }
exit "$failed"
