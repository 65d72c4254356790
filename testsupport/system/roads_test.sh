#!/usr/bin/env bash
# The user's own roads with the menu-bar application in the whole system, in a
# private network namespace: keeperd with the posture service, the policy
# server in health-only mode with "LogoutBounceDelay" 1, and MacSentrel
# --console with the agent bundle as a throw-away user, who is the console
# user as logind-style records say it (switched during the run).
#   roads_test.sh <build folder> <road>
# Roads:
#   logout          the user quits: the shutdown's logout reaches keeperd, which
#                   bounces the interface a minute later; nothing is posted or
#                   registered while the application closes
#   two-users       user A quits, user B starts the application at the console:
#                   B's admission names B and cancels A's pending bounce
#   console-switch  with B at the console A's application ignores a health
#                   change; with A back the next change is evaluated again
#   sleep-wake      the login manager's will-sleep and did-wake on a private bus
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
road=${2:-logout}
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-roads 200

support="$QS_WORK/root/Library/Application Support/QuillgateSentrel"
user_a="qsa$$"
user_b="qsb$$"
posted="e.get('endpoint') in ('access', 'postureCheck')"
register="e.get('channel') == 'control' and e.get('method') == 'Register'"
av_rtp_off='{"products": [{"signature": 1001, "sig_name": "Demo Anti-Virus", "product": {"id": 1, "name": "Demo Anti-Virus"}, "vendor": {"id": 1, "name": "Demo"}, "categories": [5], "version": "1.0", "running": true, "enabled": true, "definitions_recent": true, "rtp": false}]}'
av_rtp_on=${av_rtp_off/'"rtp": false'/'"rtp": true'}

# The highest sequence number of the fixture's journal (0 when empty).
last_seq() {
  python3 - "$QS_WORK/journal.jsonl" <<'PY'
import json, sys
seq = 0
try:
    lines = open(sys.argv[1]).read().splitlines()
except OSError:
    lines = []
for line in lines:
    try:
        seq = max(seq, int(json.loads(line).get("seq", 0)))
    except (ValueError, TypeError):
        pass
print(seq)
PY
}
# True when the file holds the text after the byte offset (no pipe: under
# pipefail the early end of grep -q would fail the tail that feeds it).
has_since() { grep -qF -- "$3" < <(tail -c "+$(($2 + 1))" "$1" 2>/dev/null); }
has_since_re() { grep -qE -- "$3" < <(tail -c "+$(($2 + 1))" "$1" 2>/dev/null); }
# Waits (seconds) until the file holds the text after the byte offset.
wait_since() {
  local end=$((SECONDS + $4))
  until has_since "$1" "$2" "$3"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
# The healthy picture of the front end whose lines follow the byte offset.
healthy_since() {
  local offset=$1 end=$((SECONDS + $2))
  until has_since_re "$console_log" "$offset" "console: status item: state_v_[a-z]_o_h\.png" &&
    has_since "$console_log" "$offset" "console: window.0.0 image: velmar-healthy-small.png"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
size_of() { stat -c %s "$1"; }

# keeperd, the policy server and user A's application, healthy.
start_road() {
  local fixture=roads.json
  [ "$road" != console-switch ] || fixture=roads-health.json
  cp "$here/scenarios/$fixture" "$QS_WORK/policyserver.json" || fail "scenario read"
  check "scratch root with the signed deliverables" qs_make_root "$QS_AGENT_MODE_CONF"
  check "throw-away user $user_a" qs_make_user "$user_a"
  [ "$road" != two-users ] || check "throw-away user $user_b" qs_make_user "$user_b"
  check "logind's records say $user_a is at the console" qs_console_sessions
  check "the console is $user_a's" qs_console_switch "$user_a"
  # keeperd's debug lines name the messages it receives.
  qs_log_config "$support/macsentrelbackend_log.xml" debug
  qs_log_config "$support/macsentrelplugin_log.xml" debug
  check "network namespace with the veth pair" qs_make_netns
  check "policy server on $QS_SERVER_ADDRESS" qs_start_fixture "$QS_WORK/policyserver.json"
  check "keeperd serves the posture service" qs_start_keeperd
  [ "$road" != sleep-wake ] || check "a private bus with the login manager" qs_start_power_bus
  step "the application starts as $user_a"
  start_menubar menubar "$user_a" && wait_console "status item:" 60 || fail "the application starts as $user_a"
  check "veth end comes up" qs_link up
  step "$user_a's application shows healthy"
  healthy_since 0 90 || fail "$user_a's application shows healthy"
  app_log=$console_log
}

# The user quits through the console; the application ends.
quit_app() {
  local pid=$1
  printf 'quit\n' >&"$console_in"
  local end=$((SECONDS + 30))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null
}

# A quits: the shutdown's logout reaches keeperd and nothing reaches the
# server while the application closes.
logout_road() {
  quit_mark=$(last_seq)
  quit_log=$(size_of "$QS_WORK/keeperd.log")
  step "$user_a quits"
  quit_app "$QS_PID_menubar" || fail "$user_a quits"
  quit_at=$SECONDS
  check "the application's controller shuts down" grep -qF "ShutDown: Controller shutdown initiated" "$app_log"
  step "StopManage and BounceManaged(now=false) reach keeperd"
  wait_since "$QS_WORK/keeperd.log" "$quit_log" "Processing StopManageRequest" 10 &&
    wait_since "$QS_WORK/keeperd.log" "$quit_log" "BounceManaged::now=false" 10 ||
    fail "StopManage and BounceManaged(now=false) reach keeperd"
  step "nothing is posted or registered while the application closes"
  ! journal_has "e.get('seq', 0) > $quit_mark and (($posted) or ($register))" ||
    fail "nothing is posted or registered while the application closes"
  step "no StartManage cancels the logout's bounce"
  ! has_since "$QS_WORK/keeperd.log" "$quit_log" "Processing StartManageRequest" &&
    ! has_since "$QS_WORK/keeperd.log" "$quit_log" "TimerCancellationEv" ||
    fail "no StartManage cancels the logout's bounce"
}

case $road in
logout)
  start_road
  logout_road
  step "keeperd bounces the interface a minute later"
  wait_since "$QS_WORK/keeperd.log" "$quit_log" "BounceInterface: IfName=$QS_IF" 80 ||
    fail "keeperd bounces the interface a minute later"
  waited=$((SECONDS - quit_at))
  [ "$waited" -ge 55 ] || fail "keeperd bounces the interface a minute later (after $waited s)"
  ;;
two-users)
  start_road
  logout_road
  check "the console is $user_b's" qs_console_switch "$user_b"
  step "the application starts as $user_b"
  start_menubar menubar-b "$user_b" && wait_console "status item:" 60 || fail "the application starts as $user_b"
  step "$user_b's post names $user_b"
  wait_journal "e.get('seq', 0) > $quit_mark and ($posted) and attrs.get('Host:ActiveUserName') == '$user_b'" 60 ||
    fail "$user_b's post names $user_b"
  step "$user_b's StartManage cancels $user_a's pending bounce"
  wait_since "$QS_WORK/keeperd.log" "$quit_log" "Processing StartManageRequest" 30 &&
    wait_since "$QS_WORK/keeperd.log" "$quit_log" "TimerCancellationEv: Clearing Delayed Bounce Network Interface Set" 10 ||
    fail "$user_b's StartManage cancels $user_a's pending bounce"
  step "$user_b's application shows healthy"
  healthy_since 0 60 || fail "$user_b's application shows healthy"
  step "no bounce follows $user_a's logout"
  left=$((quit_at + 70 - SECONDS))
  [ "$left" -gt 0 ] || left=0
  qs_stays_without "$QS_WORK/keeperd.log" "BounceInterface: IfName=$QS_IF" "$left" &&
    ! has_since "$QS_WORK/keeperd.log" "$quit_log" "BounceInterface: IfName=$QS_IF" ||
    fail "no bounce follows $user_a's logout"
  ;;
console-switch)
  start_road
  check "the console is $user_b's" qs_console_switch "$user_b"
  mark=$(last_seq)
  changes=$(grep -cF "Run: Health status has changed" "$QS_WORK/keeperd.log")
  check "real-time protection goes off in the SDK stand-in" qs_sdk_fixture "$av_rtp_off"
  step "posture service sees the health change"
  qs_wait_lines "$QS_WORK/keeperd.log" "Run: Health status has changed" $((changes + 1)) 120 ||
    fail "posture service sees the health change"
  step "$user_a's application ignores it while $user_b is at the console"
  qs_wait_for "$app_log" "HandleHealthStateChange: Ignoring health state change for user '$user_a' as another user is active '$user_b'." 30 ||
    fail "$user_a's application ignores it while $user_b is at the console"
  step "no re-evaluation and no post while $user_b is at the console"
  ! journal_has "e.get('seq', 0) > $mark and (e.get('endpoint') == 'postureReeval' or ($posted))" ||
    fail "no re-evaluation and no post while $user_b is at the console"
  check "the console is $user_a's again" qs_console_switch "$user_a"
  check "real-time protection comes back in the SDK stand-in" qs_sdk_fixture "$av_rtp_on"
  step "posture service sees the next health change"
  qs_wait_lines "$QS_WORK/keeperd.log" "Run: Health status has changed" $((changes + 2)) 120 ||
    fail "posture service sees the next health change"
  step "$user_a's application re-evaluates"
  wait_journal "e.get('seq', 0) > $mark and e.get('endpoint') == 'postureReeval'" 60 ||
    fail "$user_a's application re-evaluates"
  reeval=$(last_seq)
  step "$user_a's application says the health changed (text 384)"
  qs_wait_for "$app_log" "Health status has changed. Sentrel re-authenticating" 30 ||
    fail "$user_a's application says the health changed (text 384)"
  step "a new post follows the re-evaluation"
  wait_journal "e.get('seq', 0) > $reeval and ($posted) and attrs.get('Host:ActiveUserName') == '$user_a'" 60 ||
    fail "a new post follows the re-evaluation"
  ;;
sleep-wake)
  start_road
  mark=$(last_seq)
  app_at=$(size_of "$app_log")
  check "the login manager announces the sleep" qs_power sleep
  step "will-sleep sets every manager's power state and queues nothing"
  wait_since "$app_log" "$app_at" "SystemPowerStateChange: System going to Sleep or Hibernate." 20 ||
    fail "will-sleep sets every manager's power state and queues nothing"
  qs_stays_without "$app_log" "HandlePowerStateChange:" 3 ||
    fail "will-sleep sets every manager's power state and queues nothing (a power-state change was handled)"
  check "the application lets the sleep go on" qs_wait_for "$QS_WORK/logind.log" released 10
  check "the login manager announces the wake" qs_power wake
  step "did-wake queues the power-state change"
  wait_since "$app_log" "$app_at" "SystemPowerStateChange: System resumed from Sleep or Hibernate. Adding Power State Change event" 20 &&
    wait_since "$app_log" "$app_at" "HandlePowerStateChange: Received System Power Change - 2" 20 ||
    fail "did-wake queues the power-state change"
  step "the session restarts after the resume"
  wait_since "$app_log" "$app_at" "RestartSession: Restarting session for" 20 ||
    fail "the session restarts after the resume"
  step "a new admission follows the wake"
  wait_journal "e.get('seq', 0) > $mark and ($posted)" 90 || fail "a new admission follows the wake"
  step "the application shows healthy again"
  healthy_since "$app_at" 60 || fail "the application shows healthy again"
  ;;
*)
  fail "road $road (logout, two-users, console-switch or sleep-wake)"
  ;;
esac

echo "PASSED: $road ($SECONDS s)"
