# What the scenario scripts share, for bash: source it after
# scripts/qs-system.sh with QS_BUILD set. It checks the rights (exit 77
# without them), makes $QS_WORK and the namespace's name from the prefix
# given, installs the teardown and a watchdog at the scenario's limit
# (QS_SCENARIO_LIMIT_SECS, default the second argument), and defines step,
# fail (which names the step, shows the logs' last lines and exits 1), check
# (a step whose command must succeed), journal_has and wait_journal
# (conditions on the fixture's journal).
#   source harness.sh <prefix> <limit in seconds>

if ! qs_preflight; then
  echo "SKIPPED: the whole-system test needs root rights and network namespaces"
  exit 77
fi
QS_WORK=$(mktemp -d "/tmp/$1.XXXXXX")
QS_NETNS="$1-$$"
keep_work=${QS_KEEP_WORK:-0}
cleanup() {
  qs_teardown
  if [ "$keep_work" = 1 ]; then
    echo "Files of the run: $QS_WORK"
  else
    rm -rf "$QS_WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A process group of its own, so that the teardown ends its sleep too.
setsid bash -c 'sleep "$1"; echo "FAILED: the scenario ran past its limit of $1 s"; kill -TERM "$2"' \
  watchdog "${QS_SCENARIO_LIMIT_SECS:-$2}" $$ &
QS_PIDS+=("$!")

fail() {
  echo "FAILED at step: $1"
  keep_work=1
  local log
  for log in "$QS_WORK"/*.log "$QS_WORK/journal.jsonl"; do
    [ -f "$log" ] || continue
    echo "---- $(basename "$log") (last lines)"
    tail -n 40 "$log"
  done
  exit 1
}
step() { echo "step: $1"; }
# check <step> <command...>: the step, failed when the command fails.
check() {
  local name=$1
  shift
  step "$name"
  "$@" || fail "$name"
}

# True when an entry of the fixture's journal matches the Python condition on e.
journal_has() {
  python3 - "$QS_WORK/journal.jsonl" "$1" <<'PY'
import json, sys
path, condition = sys.argv[1], sys.argv[2]
try:
    lines = open(path).read().splitlines()
except OSError:
    sys.exit(1)
for line in lines:
    try:
        e = json.loads(line)
    except ValueError:
        continue
    if eval(condition, {}, {"e": e}):
        sys.exit(0)
sys.exit(1)
PY
}
# Waits until journal_has holds (seconds, default 60).
wait_journal() {
  local end=$((SECONDS + ${2:-60}))
  until journal_has "$1"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# The menu-bar application MacSentrel --console as the user, its standard
# input a FIFO that this script holds open for writing (descriptor
# $console_in, so the application never reads an end); its log
# $QS_WORK/<name>.log becomes the one the console waits read.
#   start_menubar <name> <user>
start_menubar() {
  console_log="$QS_WORK/$1.log"
  mkfifo -m 0600 "$QS_WORK/$1.in" || return 1
  exec {console_in}<>"$QS_WORK/$1.in"
  qs_spawn_as "$1" "$2" "$QS_WORK/$1.in" \
    "$QS_BUILD/Applications/MacSentrel.app/Contents/MacOS/MacSentrel" --console
}
# Console lines of the menu-bar application (without a terminal they go to
# its log as "console: <line>"); seconds, default 60.
wait_console() { qs_wait_for "$console_log" "console: $1" "${2:-60}"; }
# Waits until a console line matches the extended regular expression.
wait_console_re() {
  local end=$((SECONDS + ${2:-60}))
  until grep -qE -- "console: $1" "$console_log" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
