#!/usr/bin/env bash
# The agent upgrade in the whole system, in a private network namespace: the
# policy server offers a newer agent for automatic update, the plug-in in
# MacSentrel --console (as a throw-away console user) hands the offer to
# keeperd over its channel, keeperd downloads the installer image and reports
# to the download window, and the installer stand-in records how it was
# started. A second round, after a restart of keeperd, serves an image without
# a signature: the download fails (report 19) and no installer runs.
#   upgrade_test.sh <build folder>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"
# shellcheck source=harness.sh
source "$here/harness.sh" qs-upgrade 110

root="$QS_WORK/root"
support="$root/Library/Application Support/QuillgateSentrel"
downloads="$QS_WORK/downloads"
image="$downloads/QuillgateSentrelInstaller.dmg"
runs="$root/var/run/InstallerHelper/runs.log"
saved="$root/var/tmp/QuillgateSentrel/QuillgateSentrel.dmg"
user="qsu$$"

step "installer image signed by the application identity"
cp "$here/scenarios/upgrade.json" "$QS_WORK/policyserver.json" && mkdir -p "$downloads" &&
  head -c 262144 /dev/urandom >"$image" &&
  "$QS_BUILD/platform/tools/qs-sign" --cert "$QS_BUILD/signing/application.pem" \
    --key "$QS_BUILD/signing/application.key" "$image" >/dev/null ||
  fail "installer image signed by the application identity"
signed_sha=$(sha256sum "$image" | cut -c1-64)

check "scratch root with the signed deliverables" \
  qs_make_root "$QS_AGENT_MODE_CONF"
qs_log_config "$support/macsentrelplugin_log.xml" debug
check "throw-away console user $user" qs_make_user "$user"
check "network namespace with the veth pair" qs_make_netns
check "policy server on $QS_SERVER_ADDRESS offering agent 7.0.0.1" qs_start_fixture "$QS_WORK/policyserver.json"
check "keeperd serves the posture service and its channel" qs_start_keeperd

step "menu-bar application starts as $user with the agent bundle"
start_menubar menubar "$user" && wait_console "status item:" 60 ||
  fail "menu-bar application starts as $user with the agent bundle"
check "veth end comes up" qs_link up

step "keeperd receives the offer over its channel"
qs_wait_for "$QS_WORK/keeperd.log" "Received auto update message" 60 ||
  fail "keeperd receives the offer over its channel"
step "keeperd downloads the image and its signature from the policy server"
wait_journal "e.get('endpoint') == 'agentInstaller' and e.get('sha256') == '$signed_sha'" 30 &&
  wait_journal "e.get('endpoint') == 'agentInstallerSignature'" 30 ||
  fail "keeperd downloads the image and its signature from the policy server"

# The window's own record of each progress it showed: the console looks at
# the window only every 0.2 s, and a short download ends between two looks.
step "the download window shows the download's progress"
wait_re "$console_log" "DownloadWindowController: showing the download's progress - [1-9][0-9]*%" 30 ||
  fail "the download window shows the download's progress"
step "the success reaches the plug-in and the window, and the application quits"
qs_wait_for "$console_log" "handleDownloadDMGInstallerSuccess: Notification received - DMG download successful" 30 &&
  qs_reap "$QS_PID_menubar" $((SECONDS + 30)) && ! kill -0 "$QS_PID_menubar" 2>/dev/null &&
  ! grep -q "downloaded file not found" "$console_log" ||
  fail "the success reaches the plug-in and the window, and the application quits"
step "the installer stand-in ran once with the specified arguments on the downloaded image"
qs_wait_for "$runs" "argv" 30 && python3 - "$runs" "$root" "$signed_sha" <<'PY' || fail "the installer stand-in ran once with the specified arguments on the downloaded image"
import json, sys
runs, root, sha = sys.argv[1:]
lines = open(runs).read().splitlines()
folder = root + "/var/tmp/QuillgateSentrel"
expected = [folder + "/InstallerHelper.app/Contents/MacOS/InstallerHelper",
            "-dmgPath", folder + "/QuillgateSentrel.dmg", "-pkgName", "QuillgateSentrel.pkg",
            "-targetVolume", "/", "-appType", "SentrelAgent"]
ok = len(lines) == 1 and json.loads(lines[0]) == {"argv": expected, "dmgSha256": sha}
if not ok:
    print("runs:", lines, file=sys.stderr)
sys.exit(0 if ok else 1)
PY

# The second round: keeperd starts afresh (no version remembered), the
# server's image has no signature beside it.
step "keeperd restarts; the offered image loses its signature"
qs_stop keeperd && rm -f "$image.sig" && head -c 131072 /dev/urandom >"$image" &&
  qs_start_keeperd keeperd-2 || fail "keeperd restarts; the offered image loses its signature"
unsigned_sha=$(sha256sum "$image" | cut -c1-64)
step "menu-bar application starts again as $user"
start_menubar menubar-2 "$user" && wait_console "status item:" 60 ||
  fail "menu-bar application starts again as $user"
step "keeperd downloads the unsigned image"
wait_journal "e.get('endpoint') == 'agentInstaller' and e.get('sha256') == '$unsigned_sha'" 60 ||
  fail "keeperd downloads the unsigned image"
step "the failure (19) reaches the plug-in and the download window shows it"
qs_wait_for "$console_log" "handleDownloadDMGInstallerFailure: { MessageType = 19; AutoUpdateFileDownloadError = {" 30 &&
  wait_console_re "download alert: .+ - The installer could not be downloaded\.$" 10 ||
  fail "the failure (19) reaches the plug-in and the download window shows it"
# The unsigned download is never saved: the first round's image stays.
step "no installer ran on the unsigned image"
qs_stays_without "$runs" "argv" 3 && [ "$(grep -c argv "$runs")" = 1 ] &&
  ! grep -q "PerformAutoUpdate" "$QS_WORK/keeperd-2.log" &&
  [ "$(sha256sum "$saved" | cut -c1-64)" = "$signed_sha" ] ||
  fail "no installer ran on the unsigned image"

echo "PASSED: upgrade"
