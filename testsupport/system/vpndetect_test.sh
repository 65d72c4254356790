#!/usr/bin/env bash
# Detection, retries and the external request of the VPN client, in a private
# network namespace:
#   vpndetect_test.sh <build folder>
# vpnkeeperd, the fake gateway with its captive probe and the VPN agent
# stand-in run as peers of the signed driver, which runs the VPN client's
# application manager and services without screens. Four rounds, each with
# the gateway and the plug-in of its own, no configuration and no profile:
#   trusted   the gateway answers the trust probe with a matching "X-TAVIO":
#             the trusted network, and the profile's auto-login stays idle;
#   captive   the captive probe's answer lacks "Success": the captive portal
#             (network type 3), and no connect;
#   retries   untrusted with auto-login: the client connects by itself, the
#             first controller's time-out (-14983) fails over to the second,
#             and a later drop reconnects ("Reconnecting... attempt 1 out of 2");
#   external  connected with the button; the posture service's request from
#             an unsigned process is refused with a log line and changes
#             nothing; from a signed root process it disconnects the VPN.
# Exit 0 passed, 1 failed (the step that did not happen is named), 77
# skipped (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-vpndetect 200
# The VPN driver and poster are the build's test programs.
qs_trust_test_programs || fail "the build's test identity"

vpn="$here/vpn"

# True when no line of the file matches the extended expression.
lacks() { ! grep -qE -- "$2" "$1"; }

# A round: peers with the gateway scenario and plug-in script given, and a
# driver (qs_vpn_start_driver's options) that reaches "watching" or connects.
round() {
  local name=$1 scenario=$2 script=$3 mode=$4 until=$5
  check "$name: gateway and VPN agent stand-in" qs_vpn_fresh_peers "$vpn/$scenario" "$vpn/$script"
  step "$name: the driver loads the services, downloads the profile and configures"
  qs_vpn_start_driver "driver-$name" "$vpn/$scenario" "$mode"
  qs_vpn_driver_wait "driver-$name" "$until" 90 ||
    fail "$name: ${QS_VPN_DRIVER_FAILED:-the driver ended before \"$until\"}"
}

# The driver's lines of the round.
events() { grep -E "^(event: |watching|VPN: )" "$QS_WORK/driver-$1.log" | sed 's/^/  driver: /'; }

step "scratch root with vpnkeeperd and the VPN agent stand-in"
{ qs_make_root && qs_vpn_make_root; } || fail "scratch root with vpnkeeperd and the VPN agent stand-in"
check "network namespace" qs_make_netns
check "vpnkeeperd registers its service" qs_start_vpnkeeperd

# Trusted network.
log="$QS_WORK/driver-trusted.log"
round trusted gateway-trusted.json plugin.json --watch watching
check "trusted: the trust probe's matching X-TAVIO gives the trusted network" \
  qs_wait_for "$log" "event: network 1" 30
check "trusted: the gateway answered the trust probe" \
  qs_wait_for "$QS_WORK/gateway.log" "gateway HEAD /tavio/login?tc" 5
check "trusted: auto-login does not connect on the trusted network" \
  qs_stays_without "$log" "event: state" 3
check "trusted: the network stays trusted" lacks "$log" "^event: network [^1]"
events trusted
qs_stop driver-trusted

# Captive portal.
log="$QS_WORK/driver-captive.log"
round captive gateway-captive.json plugin.json --watch watching
check "captive: no \"Success\" in the captive probe's answer gives the captive portal (network type 3)" \
  qs_wait_for "$log" "event: network 3" 30
check "captive: the captive probe was asked" qs_wait_for "$QS_WORK/gateway.log" "captive GET /hotspot-detect.html" 5
# Beyond the trust probe's delay, so that a late answer would show.
check "captive: no connect behind the captive portal" qs_stays_without "$log" "event: state" 4
check "captive: the network stays a captive portal" lacks "$log" "^event: network [^3]"
events captive
qs_stop driver-captive

# Auto-login, failover and reconnect. The first controller stays connecting
# for 3 s before its time-out (plugin-retries.json): the client reads the
# status when its callback runs, so a shorter state can pass unseen on a
# loaded machine.
log="$QS_WORK/driver-retries.log"
round retries gateway-retries.json plugin-retries.json --watch watching
check "retries: the untrusted network" qs_wait_for "$log" "event: network 2" 30
check "retries: auto-login connects by itself" qs_wait_for "$log" "event: state 1" 30
check "retries: the first controller's time-out (-14983) fails over to the second" \
  qs_wait_for "$log" "event: log Failover: connecting to server 127.0.0.5" 30
check "retries: the second controller connects" qs_wait_for "$log" "event: state 2 127.0.0.5" 30
check "retries: the drop reconnects (\"Reconnecting... attempt 1 out of 2\")" \
  qs_wait_for "$log" "event: log Reconnecting... attempt 1 out of 2" 30
check "retries: the reconnect connects again" qs_wait_lines "$log" "event: state 2 127.0.0.5" 2 30
check "retries: the first controller never connected" lacks "$log" "^event: state 2 127\.0\.0\.3"
events retries
qs_stop driver-retries

# The posture service's request.
log="$QS_WORK/driver-external.log"
round external gateway.json plugin.json --connect-then-watch "VPN: connected, 10.0.0.1"
unsigned="$QS_WORK/unsigned/qs-vpnpost"
mkdir -p "$(dirname "$unsigned")"
install -m 0755 "$QS_BUILD/testsupport/system/qs-vpnpost" "$unsigned"
qs_spawn post-unsigned "$unsigned"
check "external: an unsigned process posts the request" qs_wait_for "$QS_WORK/post-unsigned.log" "posted" 10
pid=$(sed -n 's/^pid //p' "$QS_WORK/post-unsigned.log")
check "external: the VPN client logs the unsigned sender's refusal" \
  qs_wait_for "$log" "External VPN request dropped. Sender pid $pid uid 0" 10
check "external: the unsigned request changes nothing" qs_stays_without "$log" "event: state" 2
qs_spawn post-signed "$QS_BUILD/testsupport/system/qs-vpnpost"
check "external: the signed system process posts the request" qs_wait_for "$QS_WORK/post-signed.log" "posted" 10
check "external: the request reaches the VPN client" \
  qs_wait_for "$log" "External message VPN Connect disconnect is called." 10
check "external: the VPN disconnects" qs_wait_for "$log" "event: state 0" 10
check "external: the VPN stays disconnected" qs_stays_without "$log" "event: state 1" 2
events external
echo "PASSED: vpndetect"
