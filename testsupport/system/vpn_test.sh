#!/usr/bin/env bash
# The VPN scenario of the whole system in a private network namespace:
#   vpn_test.sh <build folder>
# vpnkeeperd, the fake gateway with its captive probe and the VPN agent
# stand-in run as peers; the signed driver runs the VPN client's application
# manager and services without screens: it downloads the profile (two
# authentication profiles, the list answered), lets vpnkeeperd create one
# configuration per controller, connects and sees 10.0.0.1 and "VPN
# Connected"; the refresh after the connect downloads the configuration
# from the gateway's internal address without a session and succeeds.
# Exit 0 passed, 1 failed (the step that did not happen is named), 77
# skipped (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"

# shellcheck source=harness.sh
source "$here/harness.sh" qs-vpn 180
# The VPN driver and poster are the build's test programs.
qs_trust_test_programs || fail "the build's test identity"

password=$(qs_vpn_password "$here/vpn/gateway.json")

step "scratch root with vpnkeeperd and the VPN agent stand-in"
{ qs_make_root && qs_vpn_make_root; } || fail "scratch root with vpnkeeperd and the VPN agent stand-in"
step "network namespace"
qs_make_netns || fail "network namespace"
step "vpnkeeperd registers its service"
qs_start_vpnkeeperd || fail "vpnkeeperd registers its service"
step "fake gateway on $QS_GATEWAY_ADDRESS and captive probe on $QS_CAPTIVE_ADDRESS"
qs_start_gateway "$here/vpn/gateway.json" || fail "fake gateway on $QS_GATEWAY_ADDRESS and captive probe on $QS_CAPTIVE_ADDRESS"
step "VPN agent stand-in serves the tunnel plug-in"
qs_start_vpn_agent "$here/vpn/plugin.json" || fail "VPN agent stand-in serves the tunnel plug-in"

step "driver runs the VPN client"
qs_vpn_start_driver vpndriver "$here/vpn/gateway.json" --connect-then-watch
# The driver names its own steps, each with its limit.
qs_vpn_driver_wait vpndriver "VPN: connected" 150
grep -E "^(step: |authentication profiles: |configurations: |state: |VPN: |FAILED)" "$QS_WORK/vpndriver.log" | sed 's/^/  driver: /'
grep -q "^VPN: connected, 10.0.0.1" "$QS_WORK/vpndriver.log" ||
  fail "${QS_VPN_DRIVER_FAILED:-the driver ended before it connected}"

step "the refresh after the connect succeeds"
qs_wait_for "$QS_WORK/vpndriver.log" "VPN configuration refresh successful" 30 ||
  fail "the refresh after the connect succeeds"
step "the gateway handed out the configuration at its internal address, without a session"
qs_wait_for "$QS_WORK/gateway.log" "tunnel GET /tavio/config?ikever=3&os=osx10.5" 5 ||
  fail "the gateway handed out the configuration at its internal address, without a session"
step "no refresh failed"
! grep -qE "Config download failed|Failed to download internal tavio profile" "$QS_WORK/vpndriver.log" ||
  fail "no refresh failed"
qs_stop vpndriver

step "the gateway saw the login with the password matched"
grep -q "^login matched" "$QS_WORK/gateway.log" || fail "the gateway saw the login with the password matched"
step "no log holds the scenario's password"
! grep -rqF -- "$password" "$QS_WORK"/*.log "$QS_WORK/root" || fail "no log holds the scenario's password"
echo "PASSED: vpn"
