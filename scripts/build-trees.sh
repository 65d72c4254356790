#!/usr/bin/env bash
# Builds the trees of scripts/test.sh's later stages one after another (the
# ThreadSanitizer tests'), then compiles with g++ what neither the g++ tree nor
# any other compiles with g++ (scripts/check_gxx_sources.py, over the
# ASan+UBSan tree of QS_TEST_BUILD_DIR). For each step <name> it
# writes, in the folder given, <name>.log (the build's output), then
# <name>.secs (its wall time) and <name>.rc (its exit status) once it ends; a
# failed tree ends the run. test.sh runs this behind the ASan+UBSan tests at
# the lowest priority and waits for each file it needs.
#   build-trees.sh <marks folder>
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
marks=$1
mkdir -p "$marks"
# Started in a session of its own, this script has a scheduling group of its
# own too, and the scheduler shares the processors between groups whatever
# their processes' nice values: the group itself must be niced.
echo 19 2> /dev/null > /proc/self/autogroup || true
jobs=${QS_JOBS:-$(nproc)}

tree() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" > "$marks/$name.log" 2>&1 || rc=$?
  echo $((SECONDS - start)) > "$marks/$name.secs"
  echo "$rc" > "$marks/$name.rc"
  [ "$rc" -eq 0 ] || exit "$rc"
}

tsan_tree() { QS_JOBS=$jobs bash scripts/tsan.sh build; }
# shellcheck disable=SC2046 # the targets are words
gxx_sources() {
  QS_JOBS=$jobs python3 scripts/check_gxx_sources.py "${QS_TEST_BUILD_DIR:-build/test}" \
    "${QS_TSAN_BUILD_DIR:-build/tsan}" $(bash scripts/tsan.sh targets)
}

tree tsan-build tsan_tree
tree gxx-warnings gxx_sources
