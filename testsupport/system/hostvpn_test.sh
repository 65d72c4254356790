#!/usr/bin/env bash
# The VPN client in the component host, driven only through the host's text
# front end, in a private network namespace with vpnkeeperd, the fake gateway
# with its captive probe and the VPN agent stand-in:
#   round 1, the host with taviovpn.bundle alone: the login view downloads
#     the profile (two authentication profiles, both lists answered),
#     vpnkeeperd makes one configuration per controller, Connect is pressed,
#     the plug-in reports 10.0.0.1 and the view shows "VPN Connected", the
#     refresh after the connect succeeds, and the VPN service took the
#     network state and the banner check from the application; the gateway
#     matched the login and no file of the run holds the password;
#   round 2, the host with Sentrel.bundle and taviovpn.bundle (run as root,
#     as the VPN client's peers here require), keeperd and the policy server:
#     the agent core's messages reach the host's window and it reaches the
#     server for qa0; after the VPN connects, the VPN user name reaches the
#     agent plug-in (message 21).
#   hostvpn_test.sh <build folder>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-hostvpn 200

gateway="$here/vpn/gateway.json"
password=$(qs_vpn_password "$gateway")
# The VPN client's log in the host (run as root, its home below the root).
tavio_log="$QS_WORK/root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log"
vpn_user=$(qs_vpn_user "$gateway")

# Each round within its own limit (seconds), on the clock of the script.
round_limit() { round_end=$((SECONDS + $1)); }
in_time() { [ "$SECONDS" -lt "$round_end" ] || fail "$1 (past the round's limit)"; }

echo "round 1: the host with the VPN client alone"
round_limit 90
make_root() {
  qs_make_root "$QS_AGENT_MODE_CONF" &&
    qs_vpn_make_root
}
check "scratch root with vpnkeeperd and the VPN agent stand-in" make_root
check "network namespace" qs_make_netns
check "vpnkeeperd registers its service" qs_start_vpnkeeperd
check "fake gateway on $QS_GATEWAY_ADDRESS and captive probe on $QS_CAPTIVE_ADDRESS" qs_start_gateway "$gateway"
check "VPN agent stand-in serves the tunnel plug-in" qs_start_vpn_agent "$here/vpn/plugin.json"
check "the host loads the VPN client with its console" qs_start_componenthost --console taviovpn.bundle
qs_host_vpn_login "$gateway" staff 2 || fail "$QS_HOST_STEP"
in_time "the profile downloads through the login view"
qs_host_vpn_connect || fail "$QS_HOST_STEP"
in_time "the VPN connects from the view"
step "the plug-in reports 10.0.0.1"
qs_wait_for "$tavio_log" "Assigned address - 10.0.0.1" 10 || fail "the plug-in reports 10.0.0.1"
step "the refresh after the connect succeeds"
qs_wait_for "$tavio_log" "VPN configuration refresh successful" 30 || fail "the refresh after the connect succeeds"
# The VPN service's links to the application manager: its network state and
# its logon banner check.
step "the VPN service reads the untrusted network from the application"
qs_wait_for "$tavio_log" "Handling network status - Untrusted" 10 ||
  fail "the VPN service reads the untrusted network from the application"
step "the VPN service asks the application's logon banner check"
qs_wait_for "$tavio_log" "Logon banner was just answered. Not asking again for this connection" 10 ||
  fail "the VPN service asks the application's logon banner check"
step "the gateway saw the login with the password matched"
grep -q "^login matched" "$QS_WORK/gateway.log" || fail "the gateway saw the login with the password matched"
step "no file of the run holds the password"
leaks=$(grep -rlF -D skip -- "$password" "$QS_WORK")
[ -z "$leaks" ] || fail "no file of the run holds the password (found in: $leaks)"

echo "round 2: the host with the agent and the VPN client (message 21)"
round_limit 110
step "the host stops cleanly with the VPN connected"
qs_stop componenthost
exec {QS_HOST_IN}>&-
grep -q "^stopped" "$QS_WORK/componenthost.log" && ! grep -q "ERROR: AddressSanitizer" "$QS_WORK/componenthost.log" ||
  fail "the host stops cleanly with the VPN connected"
# Before the gateway restarts: the VPN client's anchors take its root too.
check "policy server on $QS_SERVER_ADDRESS" qs_start_fixture "$here/scenarios/hostvpn.json"
check "fresh gateway and VPN agent stand-in, no configuration or profile" \
  qs_vpn_fresh_peers "$gateway" "$here/vpn/plugin.json"
check "keeperd serves the posture service" qs_start_keeperd
qs_log_config "$QS_WORK/root/Library/Application Support/QuillgateSentrel/macsentrelplugin_log.xml" debug
check "the host loads the agent and the VPN client with its console" \
  qs_start_componenthost --console \
    "$QS_BUILD/Applications/MacSentrel.app/Contents/PlugIns/Sentrel.bundle" taviovpn.bundle
check "veth end comes up" qs_link up
step "the agent core's messages reach the host's window"
# Up, or new and up when the agent reaches keeperd only after the link came up.
qs_wait_host_after 0 "window\.[0-9.]+ health_logs_title text: .*(Interface Up|Detected New Interface): IfName=$QS_IF " 60 ||
  fail "the agent core's messages reach the host's window"
step "the agent core reaches the policy server"
wait_journal "e.get('endpoint') == 'probe'" 60 || fail "the agent core reaches the policy server"
qs_host_vpn_login "$gateway" staff 2 || fail "$QS_HOST_STEP"
in_time "the profile downloads through the login view"
qs_host_vpn_connect || fail "$QS_HOST_STEP"
in_time "the VPN connects from the view"
# Waits within the round for a file of the run to hold the text.
in_run_files() {
  step "$2"
  until grep -rqF -D skip -- "$1" "$QS_WORK"; do
    in_time "$2"
    sleep 0.2
  done
}
in_run_files "User name forwared to Sentrel $vpn_user" "the host forwards the VPN user name to the agent"
in_run_files "VPN Username- $vpn_user" "the agent plug-in hands the name to the agent core"
step "no file of the run holds the password"
leaks=$(grep -rlF -D skip -- "$password" "$QS_WORK")
[ -z "$leaks" ] || fail "no file of the run holds the password (found in: $leaks)"
echo "PASSED: hostvpn"
