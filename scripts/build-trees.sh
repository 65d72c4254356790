#!/usr/bin/env bash
# Builds the trees of scripts/test.sh's later stages one after another: the
# ThreadSanitizer tests' and the fuzz targets'. For each tree <name> it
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
unity=${QS_UNITY:-ON}
debug=${QS_DEBUG_FLAGS:--g1}

tree() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" > "$marks/$name.log" 2>&1 || rc=$?
  echo $((SECONDS - start)) > "$marks/$name.secs"
  echo "$rc" > "$marks/$name.rc"
  [ "$rc" -eq 0 ] || exit "$rc"
}

tsan_tree() { QS_JOBS=$jobs bash scripts/tsan.sh build; }

# A clang tree of their own in which every component library is
# instrumented. Warnings are errors in the gcc trees; clang warns apart, so
# here they are only shown.
fuzz_tree() {
  local fuzz=${QS_FUZZ_BUILD_DIR:-build/fuzz}
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_BUILD_TESTS=OFF \
    -DQS_BUILD_FUZZ=ON -DQS_WERROR=OFF -DCMAKE_CXX_FLAGS_DEBUG="$debug" -DCMAKE_C_FLAGS_DEBUG="$debug" \
    -DQS_LINKER="${QS_LINKER-lld}" \
    -DQS_UNITY="$unity" -DQS_UNITY_LIBRARIES="$unity" &&
    # The stand-in tools too: evaluations run them (a missing one makes runs slow).
    cmake --build "$fuzz" -j "$jobs" --target fuzzers qs_tools
}

tree tsan-build tsan_tree
tree fuzz-build fuzz_tree
