#!/usr/bin/env bash
# Both diagnostic archives of the whole system, in a private network
# namespace: the menu-bar application admits its throw-away console user with
# the credentials of scenarios/menubar.json (as System.menubar), under a data
# key file of this run; beside it the VPN driver logs in with the password of
# vpn/gateway.json, under a VPN key file of this run, and connects. Then the
# console's "diagnostics" makes the agent's archive and the driver's
# --collect-logs the VPN client's; each lists its entries, and neither holds
# a password, a key set or the profile's pre-shared key.
#   diagnostics_test.sh <build folder>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-diag 110
# The VPN driver and poster are the build's test programs.
qs_trust_test_programs || fail "the build's test identity"

user="qsd$$"
gateway="$here/vpn/gateway.json"
# The key sets of this run.
QS_DATA_KEY=$(openssl rand -hex 24) && QS_VPN_KEY=$(openssl rand -hex 24) || fail "key sets of this run"

# keeperd and the plug-in log into the folders the agent's archive collects.
menubar_admission "$here/scenarios/menubar.json" "$user" --log-files

step "vpnkeeperd, the fake gateway and the VPN agent stand-in"
{ qs_vpn_make_root && qs_start_vpnkeeperd && qs_start_gateway "$gateway" &&
  qs_start_vpn_agent "$here/vpn/plugin.json"; } || fail "vpnkeeperd, the fake gateway and the VPN agent stand-in"
step "driver logs in and connects"
qs_vpn_start_driver vpndriver "$gateway" --collect-logs
qs_vpn_driver_wait vpndriver "VPN: connected" 60 || fail "driver logs in and connects: ${QS_VPN_DRIVER_FAILED:-it ended}"
step "the gateway saw the login with the password matched"
grep -q "^login matched" "$QS_WORK/gateway.log" || fail "the gateway saw the login with the password matched"

# What neither archive may hold: both passwords, both key sets (either case)
# and the profile's enciphered pre-shared key.
(
  umask 077
  cat "$QS_WORK/password.pattern"
  qs_vpn_password "$gateway"
  printf '%s\n' "$QS_DATA_KEY" "${QS_DATA_KEY^^}" "$QS_VPN_KEY" "${QS_VPN_KEY^^}"
  sed -n 's:.*<psk_encrypted>\([^<]*\)</psk_encrypted>.*:\1:p' "$here/vpn/profile.xml"
) >"$QS_WORK/secrets.pattern"

step "the console's diagnostics makes the agent's archive"
logs="$QS_WORK/root/Users/$user/Library/Logs/QuillgateSentrel"
printf 'diagnostics\n' >&"$console_in"
# The mail can't go out here: the alert that says so ends the generation.
wait_console "alert: Failed to send logs" 60 || wait_console "alert: The log file is generated" 1 ||
  fail "the console's diagnostics makes the agent's archive"
agent_archive=$(find "$logs" -maxdepth 1 -name '*.tar' 2>/dev/null)
[[ $(basename "$agent_archive") =~ ^QuillgateSentrel_${user}_[0-9]{8}_[0-9]{6}\.tar$ ]] ||
  fail "the console's diagnostics makes the agent's archive (found: ${agent_archive:-none})"

step "tar -tf lists the agent's archive"
tar -tf "$agent_archive" >"$QS_WORK/agent-archive.list" || fail "tar -tf lists the agent's archive"
sed 's/^/  agent archive: /' "$QS_WORK/agent-archive.list"
for entry in QuillgateSentrelLogs/ QuillgateSentrelLogs/agent.conf QuillgateSentrelLogs/keeperd.log \
  QuillgateSentrelLogs/MacSentrelPlugin.log; do
  grep -qxF "$entry" "$QS_WORK/agent-archive.list" || fail "tar -tf lists the agent's archive (no $entry)"
done

step "the driver's --collect-logs makes the VPN client's archive"
qs_vpn_driver_wait vpndriver "logs: " 60 || fail "the driver's --collect-logs makes the VPN client's archive: ${QS_VPN_DRIVER_FAILED:-it ended}"
vpn_archive=$(sed -n 's/^logs: //p' "$QS_WORK/vpndriver.log" | head -n 1)
documents="$QS_WORK/root/home/Documents/Quillgate Sentrel"
[[ $vpn_archive == "$documents/"* && $(basename "$vpn_archive") =~ ^Quillgate_Sentrel_root_[0-9]{2}_[0-9]{2}_[0-9]{2}\.tar$ && -f $vpn_archive ]] ||
  fail "the driver's --collect-logs makes the VPN client's archive (at ${vpn_archive:-no path})"

step "tar -tjf lists the VPN client's archive"
tar -tjf "$vpn_archive" >"$QS_WORK/vpn-archive.list" || fail "tar -tjf lists the VPN client's archive"
sed 's/^/  VPN archive: /' "$QS_WORK/vpn-archive.list"
top=$(basename "$vpn_archive" .tar)
for entry in "$top/" "$top/Logs/" "$top/VPNServiceLogs/" "$top/SystemConfiguration/Settings.plist"; do
  grep -qxF "$entry" "$QS_WORK/vpn-archive.list" || fail "tar -tjf lists the VPN client's archive (no $entry)"
done

for which in agent vpn; do
  archive_var="${which}_archive"
  step "the $which archive holds no password, key set or pre-shared key"
  leaks=$(archive_leaks "${!archive_var}" "$QS_WORK/secrets.pattern") ||
    fail "the $which archive holds no password, key set or pre-shared key (it can't be unpacked)"
  [ -z "$leaks" ] || fail "the $which archive holds no password, key set or pre-shared key (found in: $leaks)"
done

echo "PASSED: diagnostics"
