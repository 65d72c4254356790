#!/usr/bin/env bash
# The menu-bar application under WarnAndProceed, as a throw-away console user,
# with a first policy server whose certificate is signed by itself and a
# trusted second one (scenarios/menubar-warn.json). The question about the
# first server is shown once and answered yes: the admission completes with
# that server. The fixture then starts again with another self-signed
# certificate on the same address: the earlier answer does not hold for it,
# the question comes again, and answered no the failure (text 712) is shown
# and the next server is tried.
#   menubar_warn_test.sh <build folder>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-menuwarn 150

scenario="$here/scenarios/menubar-warn.json"
user="qsu$$"
export QS_MENUBAR_CONF="${QS_AGENT_MODE_CONF/AuthServers=127.0.0.2/AuthServers=127.0.0.2,127.0.0.3}ServerCertificateValidation=WarnAndProceed"$'\n'
# The question's lines: its texts, with the server's address, then its buttons.
# Console lines with the text, and a wait until there are at least n.
console_count() { grep -cF "console: $1" "$console_log"; }
wait_console_count() {
  local end=$((SECONDS + $3))
  until [ "$(console_count "$1")" -ge "$2" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
questions() { grep -cE "console: alert: .*Server Address: 127\.0\.0\.2" "$console_log"; }

# The first question, about the self-signed server, answered yes.
answer_yes() {
  step "the question about the self-signed server is shown"
  wait_console_re "alert: .*Server Address: 127\.0\.0\.2" 90 && wait_console "alert button 2: No" 5 ||
    fail "the question about the self-signed server is shown"
  step "nothing but the discovery probe reached the server before the answer"
  ! journal_has "e.get('server') == '127.0.0.2' and e.get('endpoint') in ('settings', 'access', 'postureCheck')" ||
    fail "nothing but the discovery probe reached the server before the answer"
  printf '1\n' >&"$console_in"
}
menubar_before_credentials=answer_yes
menubar_admission "$scenario" "$user"

step "the admission completes with the self-signed server"
journal_has "e.get('endpoint') == 'access' and e.get('server') == '127.0.0.2' and e.get('status') == 200 and e.get('passwordMatches') is True" ||
  fail "the admission completes with the self-signed server"
wait_console_re "status item: state_v_[a-z]_o_h\.png" 60 || fail "the admission completes with the self-signed server"
step "the question was shown once"
[ "$(questions)" -eq 1 ] || fail "the question was shown once ($(questions) times)"
# The settings, the post and the walk after the admission: each request
# passed because its certificate is the one the user accepted.
step "later requests pass with the accepted certificate"
[ "$(grep -cF "SSLCertVerifyCB: Server Certificate is the accepted one" "$console_log")" -ge 2 ] ||
  fail "later requests pass with the accepted certificate"

# Another self-signed certificate on the same address.
step "the policy server starts again with another certificate"
qs_stop policyserver
: >"$QS_WORK/journal.jsonl"
qs_start_fixture "$QS_WORK/policyserver.json" || fail "the policy server starts again with another certificate"
# A new walk over the servers: the user logs out and in again.
logins=$(console_count "window.0.3 button: Login")
printf 'logout\n' >&"$console_in"
check "the user logs out" wait_console_count "window.0.3 button: Login" $((logins + 1)) 30
printf 'login\n' >&"$console_in"

step "the other certificate is not taken for the accepted one: the question comes again"
end=$((SECONDS + 90))
until [ "$(questions)" -ge 2 ] && [ "$(console_count "alert button 2: No")" -ge 2 ]; do
  [ "$SECONDS" -lt "$end" ] || fail "the other certificate is not taken for the accepted one: the question comes again"
  sleep 0.2
done
step "no request passed with the other certificate"
! journal_has "e.get('server') == '127.0.0.2' and e.get('endpoint') in ('settings', 'access', 'postureCheck')" ||
  fail "no request passed with the other certificate"
printf '2\n' >&"$console_in"

# The fixture started again has a CA of its own, which the plug-in's trust
# store, read at its start, does not hold: the next server is tried, and its
# certificate is asked about in turn (answered no as well).
step "the next server is tried"
wait_console_re "alert: .*Server Address: 127\.0\.0\.3" 30 || fail "the next server is tried"
printf '2\n' >&"$console_in"
step "answered no, the certificate failure is shown"
wait_console_re "window\.[0-9.]+ Health Log text: .*Ethernet: Quillgate Server Certificate Validation failed for '127\.0\.0\.2'\." 30 ||
  fail "answered no, the certificate failure is shown"
step "still nothing reached the server that was refused"
! journal_has "e.get('server') == '127.0.0.2' and e.get('endpoint') in ('settings', 'access', 'postureCheck')" ||
  fail "still nothing reached the server that was refused"

echo "PASSED: menubar-warn"
