#!/usr/bin/env bash
# qs_vpn_driver_wait of scripts/qs-vpn.sh against a driver that writes its
# line and ends between two of the wait's looks at it, and one that fails:
#   driver_wait_test.sh
# The driver is this shell's stand-in: a process id and a log the test
# writes; kill is wrapped so that the driver's line and its end fall exactly
# between the wait's look at the log and its look at the process.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/qs-vpn.sh
source "$here/../../scripts/qs-vpn.sh"
QS_WORK=$(mktemp -d /tmp/qs-driver-wait.XXXXXX)
trap 'rm -rf "$QS_WORK"' EXIT
QS_PID_vpndriver=$$
status=0

# kill -0 of the driver: it writes the line, then is gone.
kill() {
  if [ "$1" = -0 ]; then
    printf '%s\n' "$DRIVER_LAST_WORDS" >>"$QS_WORK/vpndriver.log"
    return 1
  fi
  command kill "$@"
}

: >"$QS_WORK/vpndriver.log"
DRIVER_LAST_WORDS="VPN: connected, 10.0.0.1"
if ! qs_vpn_driver_wait vpndriver "VPN: connected" 5; then
  echo "FAILED: the line written just before the driver ended was taken for a failure"
  status=1
fi

: >"$QS_WORK/vpndriver.log"
DRIVER_LAST_WORDS="FAILED at step: the connection starts (not within 30 s)"
if qs_vpn_driver_wait vpndriver "VPN: connected" 5; then
  echo "FAILED: a driver that failed was taken for connected"
  status=1
elif [ "$QS_VPN_DRIVER_FAILED" != "the connection starts (not within 30 s)" ]; then
  echo "FAILED: the failed step reads '$QS_VPN_DRIVER_FAILED'"
  status=1
fi
[ "$status" -ne 0 ] || echo "PASSED: driver wait"
exit "$status"
