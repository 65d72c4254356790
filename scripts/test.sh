#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test through CTest and gives each
# benchmark a smoke run in that tree, runs the concurrency tests under
# ThreadSanitizer with the fuzz targets beside them, and compiles with g++
# (warnings as errors) the sources that only the clang tree compiled.
#   test.sh [--help]
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
"") ;;
--help)
  sed -n '2,8s/^# \{0,1\}//p' "$0"
  exit 0
  ;;
*)
  echo "test.sh: unknown argument $1" >&2
  echo "usage: scripts/test.sh [--help]" >&2
  exit 2
  ;;
esac

# Each stage's wall time, printed as it ends and once more, all together, at
# the end: "stage: <name> <seconds> s".
stages=()
stage_start=$SECONDS
stage_end() {
  local took=$(( SECONDS - stage_start ))
  stages+=("$1 ${took} s")
  echo "stage: $1 ${took} s"
  stage_start=$SECONDS
}
build=${QS_TEST_BUILD_DIR:-build/test}
# A stop (SIGTERM, SIGINT, SIGHUP) ends what this command started and says
# so. Each long step runs in the background in a session of its own and is
# waited for, since a trap runs only between commands and the wait is one;
# the stop ends that session whole (ninja ends its compilers), and the exit
# ends the sessions of the tree builder and the fuzz targets.
step_pid=""
sessions=()
in_session() {
  setsid "$@" &
  step_pid=$!
  local status=0
  wait "$step_pid" || status=$?
  step_pid=""
  return "$status"
}
# SIGTERM to the session's process group, then waits for every process of
# the session (30 s, then SIGKILL).
end_session() {
  local pid=$1 end=$((SECONDS + 30))
  kill -TERM -- "-$pid" 2> /dev/null || true
  while pgrep -s "$pid" > /dev/null 2>&1 && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
  pkill -KILL -s "$pid" 2> /dev/null || true
}
finish() {
  local pid
  for pid in "${sessions[@]}"; do end_session "$pid"; done
  for s in "${stages[@]}"; do echo "stage: $s"; done
}
stopped() {
  trap - INT TERM HUP
  echo "test.sh: stopped ($1); ending what it started" >&2
  [ -z "$step_pid" ] || end_session "$step_pid"
  local pid
  for pid in "${sessions[@]}"; do end_session "$pid"; done
  sessions=()
  echo "test.sh: stopped ($1): nothing it started runs any more; the build trees ($build, ${QS_TSAN_BUILD_DIR:-build/tsan}) and their logs are kept" >&2
  exit "$2"
}
trap finish EXIT
trap 'stopped SIGTERM 143' TERM
trap 'stopped SIGINT 130' INT
trap 'stopped SIGHUP 129' HUP

in_session bash scripts/install-deps.sh
stage_end install

jobs=$(nproc)
# The sanitizer trees carry line tables only (-g1): enough for every report,
# at a fraction of the disk of full debug information.
export QS_DEBUG_FLAGS=${QS_DEBUG_FLAGS:--g1}
# Every tree compiles in unity batches (cmake/Unity.cmake; QS_UNITY=OFF
# compiles file by file). The ASan+UBSan tree keeps its static libraries file
# by file, so that its programs are linked as the deliverables are; the
# ThreadSanitizer tree, which only runs its own executables, batches the
# libraries too.
export QS_UNITY=${QS_UNITY:-ON}
# QS_DROP_TREES=1 removes each build tree once its stage is done, for
# machines with little disk.
drop_tree() {
  if [ "${QS_DROP_TREES:-0}" = 1 ]; then rm -rf "$1"; fi
}
# A build folder this user may not write (made by root by an older main job):
# one plain message in place of CMake's.
for folder in "$(dirname "$build")" "$build"; do
  if [ "$folder" != . ] && [ -e "$folder" ] && [ ! -w "$folder" ]; then
    echo "$folder belongs to $(stat -c %U "$folder") and $(id -nu) may not write to it: remove it (sudo rm -rf $folder) or set QS_TEST_BUILD_DIR to another folder." >&2
    exit 1
  fi
done
# The benchmarks build in this tree too, for their smoke run: it proves that
# each one runs, and a tree of their own would compile every library again.
# So do the fuzz targets (QS_BUILD_FUZZ): every library carries libFuzzer's
# coverage instrumentation, which costs the compiler next to nothing and the
# other executables only counters nobody reads.
# clang compiles this tree in about half the processor time g++ takes, and
# its warnings are errors here too; the programs are built with g++
# (README), and TreeCheck.ReleaseResults compiles with g++ what only g++'s
# Release flags warn of.
in_session cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=ON -DQS_BUILD_TESTS=ON -DQS_WERROR=ON \
  -DCMAKE_C_COMPILER="${QS_TEST_CC:-clang}" -DCMAKE_CXX_COMPILER="${QS_TEST_CXX:-clang++}" -DQS_BUILD_BENCH=ON -DQS_BUILD_FUZZ=ON \
  -DQS_LINKER="${QS_LINKER-lld}" \
  -DCMAKE_CXX_FLAGS_DEBUG="$QS_DEBUG_FLAGS" -DCMAKE_C_FLAGS_DEBUG="$QS_DEBUG_FLAGS" -DQS_UNITY="$QS_UNITY"
in_session cmake --build "$build" -j "$jobs"
stage_end asan-build

# The ThreadSanitizer tree builds while the ASan+UBSan tests run, at the
# lowest priority (scripts/build-trees.sh): the tests spend much of their
# time waiting on sockets, processes and timers, and a build at nice 19 takes
# only the processor time they leave. Its stage waits for the tree; the time
# it waited is a stage line of its own.
marks=$(mktemp -d)
nice_cmd=(nice -n 19)
if ionice -c 3 true 2> /dev/null; then nice_cmd+=(ionice -c 3); fi
setsid "${nice_cmd[@]}" bash scripts/build-trees.sh "$marks" > /dev/null 2>&1 < /dev/null &
trees=$!
sessions+=("$trees")
# The builder has mostly ended by now: a failed kill must not become the
# run's exit status (errexit holds inside the trap too).
trap 'finish; rm -rf "$marks"' EXIT
# Waits for the tree's build: its time as a stage line, its log when it failed.
wait_tree() {
  local name=$1 start=$SECONDS
  until [ -f "$marks/$name.rc" ]; do
    if ! kill -0 "$trees" 2> /dev/null && [ ! -f "$marks/$name.rc" ]; then
      echo "$name: the tree builder ended before this tree"
      tail -n 60 "$marks"/*.log 2> /dev/null
      exit 1
    fi
    sleep 1
  done
  stages+=("$name $(cat "$marks/$name.secs") s (behind earlier stages; waited $((SECONDS - start)) s)")
  echo "stage: ${stages[-1]}"
  if [ "$(cat "$marks/$name.rc")" != 0 ]; then
    tail -n 100 "$marks/$name.log"
    echo "$name failed"
    exit 1
  fi
  stage_start=$SECONDS
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
in_session ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 || {
  bash scripts/ctest_failures.sh "$build"
  exit 1
}
stage_end asan-tests

# Each benchmark once, briefly, as the sanitizers see it.
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  # A benchmark may name the cases of its smoke run in a "// smoke: <filter>" line,
  # and may take smaller inputs when QS_BENCH_SMOKE is set.
  filter=$(sed -n 's|^// smoke: *||p' "bench/$(basename "$b").cpp" | head -n 1)
  echo "smoke: $(basename "$b")"
  in_session env QS_BENCH_SMOKE=1 QS_POSTURE_IDLE_SECONDS=0.2 "$b" --benchmark_min_time=0.01 --benchmark_filter="${filter:-.}" > /dev/null
done
echo "benchmarks: smoke run passed"
stage_end bench-smoke

# Fuzz targets, one per reader of outside bytes, from the ASan+UBSan tree;
# each target runs 20 s from its seed corpus, and a crash, a hang or a
# sanitizer report fails the run.
fuzz=$build
# Targets run side by side, one per core (at most four, for memory); each
# one's output is shown when it ends.
export fuzz
run_fuzz_target() {
  local target=$1 work log status=0
  work=$(mktemp -d)
  log="$fuzz/fuzz-$target.log"
  "$fuzz/fuzz/fuzz_$target" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$fuzz/crash-$target-" "$work" "fuzz/corpus/$target" > "$log" 2>&1 || status=$?
  rm -rf "$work"
  echo "fuzz: $target (exit $status)"
  if [ "$status" -ne 0 ]; then cat "$log"; return 1; fi
  tail -n 12 "$log"
}
export -f run_fuzz_target

# The concurrency tests once more under ThreadSanitizer. The fuzz targets run
# beside them, at a lower priority: each target's run is 20 s of wall time,
# and the ThreadSanitizer tests leave much of the processors idle while they
# wait. The fuzz output follows the tests'.
wait_tree tsan-build
fuzz_out=$(mktemp)
setsid nice -n 10 bash -c 'ls fuzz/corpus | xargs -P "$1" -I{} bash -c '\''run_fuzz_target "$1"'\'' _ {}' \
  _ "$(( jobs < 4 ? jobs : 4 ))" > "$fuzz_out" 2>&1 < /dev/null &
fuzzing=$!
sessions+=("$fuzzing")
trap 'finish; rm -rf "$marks" "$fuzz_out"' EXIT
in_session bash scripts/tsan.sh test
stage_end tsan-tests
# g++'s warnings in the sources that only clang compiled (scripts/check_gxx_sources.py).
wait_tree gxx-warnings
tail -n 1 "$marks/gxx-warnings.log"
drop_tree "${QS_TSAN_BUILD_DIR:-build/tsan}"

fuzz_status=0
wait "$fuzzing" || fuzz_status=$?
cat "$fuzz_out"
if [ "$fuzz_status" -ne 0 ]; then
  echo "fuzz: a target failed"
  exit 1
fi
echo "fuzz: no crashes"
stage_end fuzz-runs
drop_tree "$build"
