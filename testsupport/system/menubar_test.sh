#!/usr/bin/env bash
# The menu-bar application in the whole system, in a private network
# namespace: keeperd with the posture service, the policy server asking for
# user credentials, and MacSentrel --console with the agent bundle, run as a
# throw-away console user made for this run. The credential box is answered
# through the console's standard input (a FIFO) with the user name and
# password of scenarios/menubar.json; the password never goes on a command
# line or into a log.
#   menubar_test.sh <build folder>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-menubar 110

scenario="$here/scenarios/menubar.json"
support="$QS_WORK/root/Library/Application Support/QuillgateSentrel"
user="qsu$$"

# The scenario: the fixture's part, the user name, and the password as a
# grep pattern file of this run (never an argument).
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

step "scratch root with the signed deliverables"
qs_make_root $'InstallVPNComponent=false\nRunSentrelAs=Agent\nServerCommunicationMode=IP\nAuthServers=127.0.0.2\n' ||
  fail "scratch root with the signed deliverables"
# The plug-in logs everything it says to the application's output.
qs_log_config "$support/macsentrelplugin_log.xml" debug
step "throw-away console user $user"
qs_make_user "$user" || fail "throw-away console user $user"
step "network namespace with the veth pair"
qs_make_netns || fail "network namespace with the veth pair"
step "policy server on $QS_SERVER_ADDRESS asking for credentials"
qs_start_fixture "$QS_WORK/policyserver.json" || fail "policy server on $QS_SERVER_ADDRESS asking for credentials"
step "keeperd serves the posture service"
qs_start_keeperd || fail "keeperd serves the posture service"

step "menu-bar application starts as $user with the agent bundle"
start_menubar menubar "$user" || fail "menu-bar application starts as $user with the agent bundle"
wait_console "status item:" 60 || fail "menu-bar application starts as $user with the agent bundle"

step "veth end comes up"
qs_link up || fail "veth end comes up"

step "the plug-in's messages reach the menu-bar application"
wait_console_re "window\.[0-9.]+ Health Log text: .*Interface Up: IfName=$QS_IF " 60 ||
  fail "the plug-in's messages reach the menu-bar application"

step "the credential box asks for the user name"
wait_console "form:" 90 && wait_console "$login_label:" 5 || fail "the credential box asks for the user name"
printf '%s\n' "$login_name" >&"$console_in"
step "the credential box asks for the password"
wait_console "Password: (not shown)" 10 || fail "the credential box asks for the password"
python3 -c 'import sys; sys.stdout.write(open(sys.argv[1]).read())' "$QS_WORK/password.pattern" >&"$console_in"

step "the fixture's journal has the user name and the password only as matched"
wait_journal "e.get('endpoint') in ('access', 'postureCheck') and e.get('userName') == '$login_name' and e.get('passwordMatches') is True" 60 ||
  fail "the fixture's journal has the user name and the password only as matched"

step "the status item shows healthy"
wait_console_re "status item: state_v_[a-z]_o_h\.png" 60 || fail "the status item shows healthy"
step "the principal view shows the admission"
wait_console "window.0.1 field: Authentication succeeded." 10 &&
  wait_console "window.0.0 image: velmar-healthy-small.png" 10 &&
  wait_console "window.0.3 button: Logout" 10 || fail "the principal view shows the admission"

step "no log or file holds the password"
# Every file of the run but the two inputs that hold it; FIFOs and sockets skipped.
leaks=$(grep -rlF -D skip --exclude=password.pattern --exclude=policyserver.json -f "$QS_WORK/password.pattern" "$QS_WORK")
[ -z "$leaks" ] || fail "no log or file holds the password (found in: $leaks)"

echo "PASSED: menubar"
