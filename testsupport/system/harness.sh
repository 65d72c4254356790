# What the scenario scripts share, for bash: source it after
# scripts/qs-system.sh with QS_BUILD set. It checks the rights (exit 77
# without them), makes $QS_WORK and the namespace's name from the prefix
# given, installs the teardown and a watchdog at the scenario's limit
# (QS_SCENARIO_LIMIT_SECS, default the second argument), and defines step,
# fail (which names the step, shows the logs' last lines and exits 1), check
# (a step whose command must succeed), no_error_lines (a step failed by an
# ERROR line in the logs named), journal_has and wait_journal
# (conditions on the fixture's journal), menubar_admission (the menu-bar
# application's admission with user credentials) with wait_console and
# wait_console_re, wait_re (a line of any file that matches), and
# archive_leaks (the secrets an archive holds).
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
# no_error_lines <step> <log...>: the step, failed when a log holds an ERROR
# line (a healthy run logs none), with the lines.
no_error_lines() {
  local name=$1 log found=0
  shift
  step "$name"
  for log in "$@"; do
    [ -f "$QS_WORK/$log" ] || continue
    if grep -q " ERROR " "$QS_WORK/$log"; then
      found=1
      grep " ERROR " "$QS_WORK/$log" | head -n 20 | sed "s|^|  $log: |"
    fi
  done
  [ "$found" = 0 ] || fail "$name"
}
# check <step> <command...>: the step, failed when the command fails.
check() {
  local name=$1
  shift
  step "$name"
  "$@" || fail "$name"
}

# True when an entry of the fixture's journal matches the Python condition on e
# (attrs: the posted request's attributes, name to value).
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
    attrs = {a.get("name"): a.get("value") for a in e.get("attributes", []) if isinstance(a, dict)}
    if eval(condition, {"e": e, "attrs": attrs}):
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
  qs_start_menubar "$1" "$2" "$QS_WORK/$1.in" --console
}
# The installed application (qs_install_app) as the user, without --console:
# its front end reads $QS_WORK/<name>.in (a FIFO this script holds open, as
# $console_in) and writes $QS_WORK/<name>.log, the files the settings
# ConsoleInput and ConsoleOutput name, which every instance it opens again
# inherits. Both belong to the user, who opens them.
#   start_menubar_installed <name> <user>
start_menubar_installed() {
  console_log="$QS_WORK/$1.log"
  mkfifo -m 0600 "$QS_WORK/$1.in" && chown "$2:$2" "$QS_WORK/$1.in" || return 1
  (umask 077 && : >"$console_log") && chown "$2:$2" "$console_log" || return 1
  exec {console_in}<>"$QS_WORK/$1.in"
  QS_CONSOLE_INPUT="$QS_WORK/$1.in" QS_CONSOLE_OUTPUT=$console_log \
    qs_spawn_as "$1-start" "$2" /dev/null "$QS_APP_PROGRAM"
  eval "QS_PID_$1=\$QS_PID_${1//-/_}_start"
}
# Console lines of the menu-bar application (without a terminal they go to
# its log as "console: <line>"); seconds, default 60.
wait_console() { qs_wait_for "$console_log" "console: $1" "${2:-60}"; }
# Waits until a line of the file matches the extended regular expression;
# seconds, default 60.
wait_re() {
  local end=$((SECONDS + ${3:-60}))
  until grep -qE -- "$2" "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
# Waits until a console line matches the extended regular expression.
wait_console_re() { wait_re "$console_log" "console: $1" "${2:-60}"; }

# menubar_admission <scenario> <user> [--log-files]: keeperd with the posture service, the
# policy server asking for user credentials, and MacSentrel --console with the
# agent bundle as the throw-away console user; the credential box is answered
# through the console's input ($console_in, a FIFO held open) with the
# scenario's user name and password, which go on no command line and into no
# log ($QS_WORK/password.pattern holds it for grep -f). Ends when the fixture
# records the admission. With --log-files keeperd logs into the agent log
# folder too and the plug-in into the user's log folder.
menubar_admission() {
  local scenario=$1 user=$2 log_files=${3:-} login_name login_label
  local support="$QS_WORK/root/Library/Application Support/QuillgateSentrel"
  python3 - "$scenario" "$QS_WORK/policyserver.json" "$QS_WORK/password.pattern" <<'PY' || fail "scenario read"
import json, os, sys
d = json.load(open(sys.argv[1]))
json.dump(d["policyServer"], open(sys.argv[2], "w"))
fd = os.open(sys.argv[3], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
os.write(fd, d["policyServer"]["expectedPassword"].encode() + b"\n")
os.close(fd)
PY
  # The user name, and the label of its field as the server's settings give it.
  {
    read -r login_name
    read -r login_label
  } < <(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(d["userName"])
print(d["policyServer"]["servers"]["127.0.0.2"]["settings"]["params"]["usernameLabel"])' "$scenario")

  check "scratch root with the signed deliverables" \
    qs_make_root "${QS_MENUBAR_CONF:-$QS_AGENT_MODE_CONF}"
  check "throw-away console user $user" qs_make_user "$user"
  # The plug-in logs everything it says to the application's output.
  if [ "$log_files" = --log-files ]; then
    local agent_logs="$QS_WORK/root/Library/Logs/QuillgateSentrel"
    local user_logs="$QS_WORK/root/Users/$user/Library/Logs/QuillgateSentrel"
    mkdir -p "$agent_logs" "$user_logs" && chown -R "$user:$user" "$QS_WORK/root/Users/$user/Library" ||
      fail "log folders of the agent and of $user"
    qs_log_config "$support/macsentrelbackend_log.xml" info "$agent_logs/keeperd.log"
    qs_log_config "$support/macsentrelplugin_log.xml" debug "$user_logs/MacSentrelPlugin.log"
  else
    qs_log_config "$support/macsentrelplugin_log.xml" debug
  fi
  check "network namespace with the veth pair" qs_make_netns
  check "policy server on $QS_SERVER_ADDRESS asking for credentials" qs_start_fixture "$QS_WORK/policyserver.json"
  check "keeperd serves the posture service" qs_start_keeperd

  local starts="menu-bar application starts as $user with the agent bundle"
  step "$starts"
  start_menubar menubar "$user" || fail "$starts"
  wait_console "status item:" 60 || fail "$starts"

  check "veth end comes up" qs_link up

  # The interface shows as up, or as new and up when the plug-in reaches
  # keeperd only after the link came up.
  step "the plug-in's messages reach the menu-bar application"
  wait_console_re "window\.[0-9.]+ Health Log text: .*(Interface Up|Detected New Interface): IfName=$QS_IF " 60 ||
    fail "the plug-in's messages reach the menu-bar application"

  # A caller's step before the credentials (menubar_before_credentials, a
  # function name), such as the answer to a certificate question.
  [ -z "${menubar_before_credentials:-}" ] || "$menubar_before_credentials"
  step "the credential box asks for the user name"
  wait_console "form:" 90 && wait_console "$login_label:" 5 || fail "the credential box asks for the user name"
  printf '%s\n' "$login_name" >&"$console_in"
  step "the credential box asks for the password"
  wait_console "Password: (not shown)" 10 || fail "the credential box asks for the password"
  python3 -c 'import sys; sys.stdout.write(open(sys.argv[1]).read())' "$QS_WORK/password.pattern" >&"$console_in"

  step "the fixture's journal has the user name and the password only as matched"
  wait_journal "e.get('endpoint') in ('access', 'postureCheck') and e.get('userName') == '$login_name' and e.get('passwordMatches') is True" 60 ||
    fail "the fixture's journal has the user name and the password only as matched"
}

# archive_leaks <archive> <patterns file>: unpacks the archive (any tar
# compression) below $QS_WORK/unpacked and prints every file, compressed
# members opened (tar, gzip, bzip2, xz, zip, nested), that holds a line of the
# patterns file; 1 when it can't be unpacked.
archive_leaks() {
  local into
  into=$(mktemp -d "$QS_WORK/unpacked.XXXXXX") || return 1
  tar -xf "$1" -C "$into" || return 1
  python3 - "$into" "$2" <<'PY'
import bz2, gzip, io, lzma, os, sys, tarfile, zipfile
root, patterns = sys.argv[1], sys.argv[2]
secrets = [l.encode() for l in open(patterns).read().splitlines() if l]

def members(name, data, depth):
    yield name, data
    if depth > 4:
        return
    for opener in (gzip.decompress, bz2.decompress, lzma.decompress):
        try:
            yield from members(name + "!", opener(data), depth + 1)
            return
        except Exception:
            pass
    try:
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            for m in t.getmembers():
                if m.isfile():
                    yield from members(name + "!" + m.name, t.extractfile(m).read(), depth + 1)
        return
    except Exception:
        pass
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for n in z.namelist():
                yield from members(name + "!" + n, z.read(n), depth + 1)
    except Exception:
        pass

for folder, _, files in os.walk(root):
    for f in files:
        path = os.path.join(folder, f)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        for name, data in members(os.path.relpath(path, root), open(path, "rb").read(), 0):
            if any(s in data for s in secrets):
                print(name)
PY
}
