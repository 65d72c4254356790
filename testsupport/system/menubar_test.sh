#!/usr/bin/env bash
# The menu-bar application in the whole system, in a private network
# namespace: keeperd with the posture service, the policy server asking for
# user credentials, and MacSentrel --console with the agent bundle, run as a
# throw-away console user made for this run. The credential box is answered
# through the console's standard input (a FIFO) with the user name and
# password of scenarios/menubar.json; the password never goes on a command
# line or into a log.
#   menubar_test.sh <build folder> [menubar-unverified]
# menubar-unverified: agent.conf says Skip and the policy server's certificate
# does not verify; its settings must leave agent.conf's run mode, certificate
# action and communication mode as they were.
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-menubar 110

name=${2:-menubar}
scenario="$here/scenarios/$name.json"
user="qsu$$"
[ "$name" = menubar ] || export QS_MENUBAR_CONF="${QS_AGENT_MODE_CONF}ServerCertificateValidation=Skip"$'\n'
menubar_admission "$scenario" "$user"

# The plug-in's controller is the agent's, not the service's.
step "the plug-in names itself in its requests"
journal_has "e.get('endpoint') == 'settings' and any(h[0].lower() == 'user-agent' and h[1].split(' ')[0] == 'Sentrel' for h in e.get('headers', []))" ||
  fail "the plug-in names itself in its requests"
# With user credentials the plug-in posts to the Access path, as the console
# user; the certificate check says whether the server's certificate failed
# and the agent went on under Skip.
cert_check=Passed
[ "$name" = menubar ] || cert_check=Failed
check "the plug-in posts to the Access path, never to the posture check" journal_has \
  "e.get('endpoint') == 'access' and e.get('path') == '/networkservices/webauthservice/v2/Access/Sentrel'"
step "no post went to the PostureCheck path"
! journal_has "e.get('endpoint') == 'postureCheck'" || fail "no post went to the PostureCheck path"
check "the post names the plug-in, its console user and the certificate check" journal_has \
  "e.get('endpoint') == 'access' and attrs.get('Host:AgentType') == 'SentrelAgent' and attrs.get('Host:HealthCheckLevel') == 'User' and attrs.get('Host:ActiveUserName') == '$user' and attrs.get('Host:ServerCertificateCheck') == '$cert_check' and list(attrs) == sorted(attrs)"

step "the status item shows healthy"
wait_console_re "status item: state_v_[a-z]_o_h\.png" 60 || fail "the status item shows healthy"
step "the principal view shows the admission"
wait_console "window.0.1 field: Authentication succeeded." 10 &&
  wait_console "window.0.0 image: velmar-healthy-small.png" 10 &&
  wait_console "window.0.3 button: Logout" 10 || fail "the principal view shows the admission"

if [ "$name" = menubar-unverified ]; then
  conf="$QS_WORK/root/Library/Application Support/QuillgateSentrel/agent.conf"
  step "agent.conf takes the unprotected setting"
  qs_wait_for "$conf" "SupportEmailAddress=help@example.org" 30 || fail "agent.conf takes the unprotected setting"
  step "agent.conf keeps how the agent runs, trusts and reaches its servers"
  for line in "RunSentrelAs=Agent" "ServerCommunicationMode=IP" "ServerCertificateValidation=Skip"; do
    grep -qxF -- "$line" "$conf" ||
      fail "agent.conf keeps how the agent runs, trusts and reaches its servers ($line)"
  done
fi

step "no log or file holds the password"
# Every file of the run but the two inputs that hold it; FIFOs and sockets skipped.
leaks=$(grep -rlF -D skip --exclude=password.pattern --exclude=policyserver.json -f "$QS_WORK/password.pattern" "$QS_WORK")
[ -z "$leaks" ] || fail "no log or file holds the password (found in: $leaks)"

echo "PASSED: $name"
