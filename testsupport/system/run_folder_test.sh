#!/usr/bin/env bash
# The main job's set-up and tear-down of its run folder (scripts/qs-run.sh,
# the steps scripts/run.sh takes) against a scratch folder that holds a file
# of its own: the file survives every run, a run running beside another
# leaves the other's folder alone, a later run removes only the earlier runs'
# folders, and without QS_RUN_WORK the folder lies outside the build folder
# in a place only its user may change. No root rights needed.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$repo/scripts/qs-system.sh"
# shellcheck source=../../scripts/qs-run.sh
source "$repo/scripts/qs-run.sh"

scratch=$(mktemp -d)
chmod 0755 "$scratch"
helpers=()
trap 'for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$scratch"' EXIT
failed=0
check() {
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failed=1; fi
}

# One run as run.sh makes it, in a shell of its own: set-up, a file in its
# folder, then, once <stop> exists, its tear-down. Its folder goes to <out>.
#   start_run <base or ""> <build> <out> <stop>
start_run() {
  QS_RUN_WORK=$1 bash -c '
    source "$1/scripts/qs-system.sh" && source "$1/scripts/qs-run.sh" || exit 1
    QS_NETNS=qs-run-folder-test-$$
    qs_run_setup "$2" || exit 1
    qs_install_traps
    echo log >"$QS_WORK/keeperd.log"
    echo "$QS_WORK" >"$3"
    until [ -e "$4" ]; do sleep 0.05; done' run "$repo" "$2" "$3" "$4" &
  helpers+=("$!")
}
wait_for_file() {
  local end=$((SECONDS + 30))
  until [ -s "$1" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

base=$scratch/shared
mkdir -p "$base/kept" "$scratch/build"
echo mine >"$base/marker"
echo mine >"$base/kept/file"
# A folder named like a run's but not made by one, and a link named so.
mkdir "$base/qs-run.foreign"
ln -s "$base/kept" "$base/qs-run.link"

start_run "$base" "$scratch/build" "$scratch/first" "$scratch/stop-first"
first_pid=${helpers[-1]}
check "the first run makes its folder inside QS_RUN_WORK" wait_for_file "$scratch/first"
first=$(cat "$scratch/first")
[[ $first == "$base/qs-run."* ]] || { echo "FAILED: the first run's folder is $first"; failed=1; }

start_run "$base" "$scratch/build" "$scratch/second" "$scratch/stop-second"
second_pid=${helpers[-1]}
check "a second run beside it makes a folder of its own" wait_for_file "$scratch/second"
second=$(cat "$scratch/second")
check "the two folders differ" [ "$first" != "$second" ]
check "the second run leaves the running first run's folder alone" [ -f "$first/keeperd.log" ]
touch "$scratch/stop-second"
wait "$second_pid"
check "the second run's tear-down keeps its logs" [ -f "$second/keeperd.log" ]
check "the first run's folder is still there after the second's tear-down" [ -f "$first/keeperd.log" ]
check "the build folder's link names the latest run" [ "$(readlink "$scratch/build/run")" = "$second" ]

touch "$scratch/stop-first"
wait "$first_pid"
start_run "$base" "$scratch/build" "$scratch/third" "$scratch/stop-third"
third_pid=${helpers[-1]}
check "a third run makes its folder" wait_for_file "$scratch/third"
touch "$scratch/stop-third"
wait "$third_pid"
check "a later run removes the ended runs' folders" bash -c '[ ! -e "$1" ] && [ ! -e "$2" ]' _ "$first" "$second"
check "the later run keeps its own" [ -f "$(cat "$scratch/third")/keeperd.log" ]
check "the marker file survives" [ "$(cat "$base/marker")" = mine ]
check "a folder of the base not made by a run survives" [ "$(cat "$base/kept/file")" = mine ]
check "a folder named like a run's without its mark survives" [ -d "$base/qs-run.foreign" ]
check "a link named like a run's folder survives" [ -L "$base/qs-run.link" ]

# Another build folder's runs in the same base are not this one's.
mkdir -p "$scratch/other"
start_run "$base" "$scratch/other" "$scratch/fourth" "$scratch/stop-fourth"
check "a run of another build folder makes its folder" wait_for_file "$scratch/fourth"
touch "$scratch/stop-fourth"
wait "${helpers[-1]}"
check "it leaves this build folder's earlier run alone" [ -d "$(cat "$scratch/third")" ]

# Without QS_RUN_WORK the run folder lies in the default place, outside the
# build folder (made when missing, this user's alone); a build folder's
# earlier plain folder "run" (an older layout) is kept.
default=$scratch/default
mkdir -p "$scratch/plain/run"
echo older >"$scratch/plain/run/keeperd.log"
QS_RUN_DEFAULT_BASE=$default start_run "" "$scratch/build" "$scratch/fifth" "$scratch/stop-fifth"
check "without QS_RUN_WORK the run's folder lies in the default place" wait_for_file "$scratch/fifth"
[[ $(cat "$scratch/fifth") == "$default/qs-run."* ]] || { echo "FAILED: the folder is $(cat "$scratch/fifth")"; failed=1; }
check "the default place is made closed to changes by others" [ "$(stat -c %a "$default")" = 755 ]
check "nothing of the run is in the build folder but its link" \
  bash -c '[ -z "$(find "$1" -mindepth 1 ! -name run)" ] && [ -L "$1/run" ]' _ "$scratch/build"
touch "$scratch/stop-fifth"
wait "${helpers[-1]}"
QS_RUN_DEFAULT_BASE=$default start_run "" "$scratch/plain" "$scratch/sixth" "$scratch/stop-sixth"
check "a run beside an older layout's folder starts" wait_for_file "$scratch/sixth"
touch "$scratch/stop-sixth"
wait "${helpers[-1]}"
check "the older layout's folder is kept" [ "$(cat "$scratch/plain/run/keeperd.log")" = older ]

# A default place that others may change is refused with a message, and
# nothing in it is touched.
mkdir -m 0777 "$scratch/open"
chmod 0777 "$scratch/open"
echo theirs >"$scratch/open/file"
out=$(QS_RUN_DEFAULT_BASE=$scratch/open bash -c 'source "$1/scripts/qs-system.sh"; source "$1/scripts/qs-run.sh"; qs_run_setup "$2"' \
  run "$repo" "$scratch/build" 2>&1)
status=$?
check "a default place that others may change is refused" [ "$status" -ne 0 ]
check "the refusal names it" grep -qF "The run folders' place $scratch/open is not a folder that only" <<<"$out"
check "nothing in it is touched" bash -c '[ "$(ls "$1")" = file ] && [ "$(cat "$1/file")" = theirs ]' _ "$scratch/open"

# A closed base folder is refused with a message, and nothing is made in it.
mkdir -m 0700 "$scratch/closed"
out=$(QS_RUN_WORK=$scratch/closed/inner bash -c 'source "$1/scripts/qs-system.sh"; source "$1/scripts/qs-run.sh"; qs_run_setup "$2"' \
  run "$repo" "$scratch/build" 2>&1)
status=$?
check "a base folder closed to other users is refused" [ "$status" -ne 0 ]
check "the refusal names the closed folder" grep -qF "$scratch/closed is closed to other users" <<<"$out"
check "nothing is made in it" [ ! -e "$scratch/closed/inner" ]

exit "$failed"
