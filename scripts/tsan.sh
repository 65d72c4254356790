#!/usr/bin/env bash
# ThreadSanitizer run of the concurrency tests that scripts/tsan-tests.txt
# selects: a tree of its own that builds only the test executables, and the
# test sources, they live in, then runs them through CTest. Any report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${QS_JOBS:-$(nproc)}
build=${QS_TSAN_BUILD_DIR:-build/tsan}
# "build" or "test" runs one half (CI times them apart); neither runs both.
# "targets" prints the targets the tree builds (scripts/build-trees.sh checks
# the sources they leave out with g++).
what=${1:-all}
targets=(common_tests SentrelBackendServer_tests OesisSDKWrapper_tests Tavio_tests platform_tests Sentrel_tests
  SentrelPluginManager_tests VPNkeeperd_daemon_tests SentrelAgentService_tests Base_tests qs_componenthost_tests)
if [ "$what" = targets ]; then
  echo "${targets[@]}"
  exit 0
fi
# With unity builds the static libraries batch too: this tree only runs its
# test executables, which may carry more of a library than they use.
# g++, as the programs are built: with its warnings as errors, this tree
# compiles the libraries as the Release build does, where the ASan+UBSan
# tree uses clang.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_TSAN=ON -DQS_BUILD_TESTS=ON -DQS_WERROR=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DQS_LINKER="${QS_LINKER-lld}" \
  -DCMAKE_CXX_FLAGS_DEBUG="${QS_DEBUG_FLAGS:--g1}" -DCMAKE_C_FLAGS_DEBUG="${QS_DEBUG_FLAGS:--g1}" \
  -DQS_UNITY="${QS_UNITY:-OFF}" -DQS_UNITY_LIBRARIES="${QS_UNITY:-OFF}" -DQS_TESTS_BY_SUITE=OFF
if [ "$what" != test ]; then
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi
[ "$what" = build ] && exit 0

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} suppressions=$PWD/scripts/tsan.supp"
# One CTest run, so that every core stays busy to the end, over the union of
# the selection's lines (scripts/tsan-tests.txt); the tree holds only the
# test sources those tests live in.
regex=$(grep -v -e '^#' -e '^$' scripts/tsan-tests.txt | paste -sd '|')
# An expression CTest cannot compile selects nothing, and no test would pass.
if ! ctest --test-dir "$build" -N -R "$regex" 2>&1 | grep -q '^Total Tests: [1-9]'; then
  echo "tsan: scripts/tsan-tests.txt selects no test (CTest cannot use the expression, or nothing matches)"
  exit 1
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -R "$regex" || {
  bash scripts/ctest_failures.sh "$build"
  exit 1
}
echo "tsan: concurrency tests clean"
