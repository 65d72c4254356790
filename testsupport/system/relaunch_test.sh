#!/usr/bin/env bash
# The relaunch of the menu-bar application in the whole system, in a private
# network namespace: the installed application runs as a throw-away console
# user and ends healthy; keeperd, stopped with the plug-in reload marker in
# place, asks the plug-in to reload; the plug-in's screen prepares the
# application and starts the helper, which quits it, waits the 20 s asked for
# and opens it again; the new instance, with keeperd running again, shows the
# healthy picture once more. Both instances read and write the console files
# the settings name, since an opened application gets no --console.
#   relaunch_test.sh <build folder>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-relaunch 150

support="$QS_WORK/root/Library/Application Support/QuillgateSentrel"
user="qsu$$"
helper_log="$QS_WORK/helper.log"

# The healthy picture of the front end whose lines follow the byte offset.
healthy_since() {
  local offset=$1 end=$((SECONDS + $2))
  until tail -c "+$((offset + 1))" "$console_log" 2>/dev/null | grep -qE "console: status item: state_v_[a-z]_o_h\.png" &&
    tail -c "+$((offset + 1))" "$console_log" | grep -qF "console: window.0.0 image: velmar-healthy-small.png"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

cp "$here/scenarios/agent-healthy.json" "$QS_WORK/policyserver.json" || fail "scenario read"
check "scratch root with the signed deliverables" \
  qs_make_root "$QS_AGENT_MODE_CONF"
check "throw-away console user $user" qs_make_user "$user"
check "the signed application installed where a relaunch opens it" qs_install_app
# The plug-in logs to the application's output; the helper, run as the user,
# into a file of its own.
qs_log_config "$support/macsentrelplugin_log.xml" debug
step "the helper's log file"
(umask 077 && : >"$helper_log") && chown "$user:$user" "$helper_log" &&
  qs_log_config "$support/macagenthelper_log.xml" debug "$helper_log" || fail "the helper's log file"
check "network namespace with the veth pair" qs_make_netns
check "policy server on $QS_SERVER_ADDRESS" qs_start_fixture "$QS_WORK/policyserver.json"
check "keeperd serves the posture service" qs_start_keeperd

step "the installed application starts as $user without --console"
start_menubar_installed menubar "$user" && wait_console "status item:" 60 ||
  fail "the installed application starts as $user without --console"
check "veth end comes up" qs_link up
step "the first instance shows the healthy picture"
healthy_since 0 90 || fail "the first instance shows the healthy picture"
mapfile -t first < <(qs_app_pids "$user")
[ "${#first[@]}" = 1 ] || fail "one instance of the application runs as $user (found: ${first[*]:-none})"

step "keeperd stops with the reload marker and asks the plug-in to reload"
: >"$support/reloadSentrelPlugin" && qs_stop keeperd &&
  grep -qF "SendReloadSentrelPluginMsg: Sending ReloadSentrelPlugin message to all connected clients." "$QS_WORK/keeperd.log" ||
  fail "keeperd stops with the reload marker and asks the plug-in to reload"
step "the plug-in's screen prepares the application and starts the helper"
qs_wait_for "$console_log" "handleSentrelPluginReload: Reload Sentrel Plugin wait time - 20" 30 &&
  qs_wait_for "$console_log" "Message=UIPrepareForRelaunch" 10 &&
  qs_wait_for "$console_log" "handleSentrelPluginReload: Command executed successfully." 10 ||
  fail "the plug-in's screen prepares the application and starts the helper"
check "keeperd serves the posture service again" qs_start_keeperd keeperd-again

step "the helper quits the first instance"
qs_wait_for "$helper_log" "Agent quit successfully." 40 && qs_reap "${first[0]}" $((SECONDS + 10)) &&
  ! kill -0 "${first[0]}" 2>/dev/null || fail "the helper quits the first instance"
quit_at=$(stat -c %s "$console_log")

step "the helper opens the installed application again after its wait"
qs_wait_for "$helper_log" "Waiting for 20 seconds" 5 &&
  qs_wait_for "$helper_log" "Agent launched successfully using open command" 60 ||
  fail "the helper opens the installed application again after its wait"
step "a new instance runs as $user"
mapfile -t second < <(qs_app_pids "$user")
[ "${#second[@]}" = 1 ] && [ "${second[0]}" != "${first[0]}" ] ||
  fail "a new instance runs as $user (found: ${second[*]:-none})"
step "the new instance shows the healthy picture again"
healthy_since "$quit_at" 90 || fail "the new instance shows the healthy picture again"
step "its front end takes commands from the same input"
printf 'quit\n' >&"$console_in"
end=$((SECONDS + 30))
while kill -0 "${second[0]}" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
! kill -0 "${second[0]}" 2>/dev/null || fail "its front end takes commands from the same input"

echo "PASSED: relaunch"
