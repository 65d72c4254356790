#!/usr/bin/env bash
# One scenario of the whole system in a private network namespace:
#   system_test.sh <build folder> <scenario>
# Exit 0 passed, 1 failed (the step that did not happen is named), 77 skipped
# (no root rights or no namespace support).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QS_BUILD=$(cd "$1" && pwd)
scenario=$2
# shellcheck source=../../scripts/qs-system.sh
source "$here/../../scripts/qs-system.sh"

# The agent service's logout on SIGTERM is not what these scenarios test.
QS_SERVICE_SHUTDOWN_LIMIT_SECS=3
# shellcheck source=harness.sh
source "$here/harness.sh" qs-system 240

# Waits until the file holds the text on a line after the first line with the
# marker (seconds, default 30); 1 at the limit.
wait_after() {
  local file=$1 marker=$2 text=$3 end=$((SECONDS + ${4:-30}))
  until [ -f "$file" ] && awk -v m="$marker" -v t="$text" \
    'seen && index($0, t) { found = 1 } index($0, m) { seen = 1 } END { exit !found }' "$file"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
# The sequence numbers of the journal entries that match the condition, one a
# line.
journal_seqs() { journal_field seq "$1"; }
count_journal() { journal_seqs "$1" | wc -l; }
# One member of the journal entries that match the condition, one a line.
journal_field() {
  python3 - "$QS_WORK/journal.jsonl" "$1" "$2" <<'PY'
import json, sys
for line in open(sys.argv[1]).read().splitlines():
    try:
        e = json.loads(line)
    except ValueError:
        continue
    if eval(sys.argv[3], {}, {"e": e}):
        print(e.get(sys.argv[2], ""))
PY
}
# Waits until at least n journal entries match the condition (seconds).
wait_journal_count() {
  local end=$((SECONDS + $3))
  until [ "$(count_journal "$1")" -ge "$2" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
# The link down until the agent sees it, then up again.
flap_link() {
  local downs
  downs=$(grep -cF "$QS_IF: down" "$QS_WORK/watcher.log")
  qs_link down && qs_wait_lines "$QS_WORK/watcher.log" "$QS_IF: down" $((downs + 1)) 30 && qs_link up
}
# The watcher's time of its n-th line (default the first) with the text, in
# milliseconds of the day (its lines begin with the date and the time).
watcher_ms() {
  awk -v t="$1" -v n="${2:-1}" 'index($0, t) && ++seen == n {
    split($2, p, /[:.]/); print ((p[1] * 60 + p[2]) * 60 + p[3]) * 1000 + p[4]; exit }' "$QS_WORK/watcher.log"
}

# The SDK stand-in's anti-virus product with real-time protection off.
av_rtp_off='{"products": [{"signature": 1001, "sig_name": "Demo Anti-Virus", "product": {"id": 1, "name": "Demo Anti-Virus"}, "vendor": {"id": 1, "name": "Demo"}, "categories": [5], "version": "1.0", "running": true, "enabled": true, "definitions_recent": true, "rtp": false}]}'

start_system() {
  step "scratch root with the signed deliverables"
  qs_make_root "${1:-}" || fail "scratch root with the signed deliverables"
  [ -z "${2:-}" ] || qs_sdk_fixture "$2"
  step "network namespace with the veth pair"
  qs_make_netns || fail "network namespace with the veth pair"
  if [ "${link_first:-0}" = 1 ]; then
    step "veth end comes up"
    qs_link up || fail "veth end comes up"
  fi
  step "policy server on $QS_SERVER_ADDRESS"
  qs_start_fixture "${scenario_file:-$here/scenarios/$scenario.json}" || fail "policy server on $QS_SERVER_ADDRESS"
  step "keeperd serves the posture service"
  qs_start_keeperd || fail "keeperd serves the posture service"
  step "agent service listens on 25428"
  qs_start_agent || fail "agent service listens on 25428"
  step "signed watcher connects to the agent service"
  qs_start_watcher
  qs_wait_for "$QS_WORK/watcher.log" "connected to" 60 || fail "signed watcher connects to the agent service"
}

admitted() {
  step "discovery probes the fixture from $QS_IF_ADDRESS"
  wait_journal "e.get('endpoint') == 'probe' and e.get('peer') == '$QS_IF_ADDRESS'" 60 ||
    fail "discovery probes the fixture from $QS_IF_ADDRESS"
  step "agent settings fetched"
  wait_journal "e.get('endpoint') == 'settings' and e.get('status') == 200" ||
    fail "agent settings fetched"
  step "the headless service names itself in its requests"
  journal_has "e.get('endpoint') == 'settings' and any(h[0].lower() == 'user-agent' and h[1].startswith('SentrelAgentService ') for h in e.get('headers', []))" ||
    fail "the headless service names itself in its requests"
  step "web-auth post carries the statement of health"
  wait_journal "e.get('endpoint') in ('postureCheck', 'access') and e.get('status') == 200 and e.get('sohLength', 0) > 0 and e.get('healthClasses')" 60 ||
    fail "web-auth post carries the statement of health"
  step "control channel registers on 6658"
  wait_journal "e.get('channel') == 'control' and e.get('endpoint') == 'received' and e.get('method') == 'Register'" ||
    fail "control channel registers on 6658"
  step "agent reports the interface and its policy server"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: up, $QS_IF_ADDRESS" 60 &&
    qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: policy server $QS_SERVER_ADDRESS" 60 ||
    fail "agent reports the interface and its policy server"
  step "agent reports HEALTHY"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: healthy, access granted" 60 || fail "agent reports HEALTHY"
}

case "$scenario" in
admission)
  start_system
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  admitted
  step "posture service collected health through the SDK stand-in"
  [ -s "$QS_WORK/sdk-journal.log" ] || fail "posture service collected health through the SDK stand-in"
  # Health only, the service posts to the posture check, never to access.
  check "the service posts to the PostureCheck path" journal_has \
    "e.get('endpoint') == 'postureCheck' and e.get('path') == '/networkservices/webauthservice/v2/PostureCheck/Sentrel'"
  step "no post went to the Access path"
  ! journal_has "e.get('endpoint') == 'access'" || fail "no post went to the Access path"
  step "without evil-twin detection the Register asks for no acknowledgement"
  ! journal_has "e.get('channel') == 'control' and e.get('requestAck') is True" ||
    fail "without evil-twin detection the Register asks for no acknowledgement"
  # A keep-alive goes out once more than the interval of 5 s has passed.
  step "keep-alives follow at the settings' interval"
  keepalive="e.get('channel') == 'control' and e.get('method') == 'KeepAlive'"
  wait_journal_count "$keepalive" 2 30 || fail "keep-alives follow at the settings' interval ($(count_journal "$keepalive") keep-alives)"
  mapfile -t sent < <(journal_field timeMs "$keepalive")
  # The fixture's times, less a margin for the delivery of each.
  [ $((sent[1] - sent[0])) -ge 4500 ] ||
    fail "keep-alives follow at the settings' interval ($((sent[1] - sent[0])) ms apart)"
  # Nobody at the console: system level, no user name, and no certificate
  # check from the service; the names in ascending order.
  check "the post names the host, the service and its server" journal_has \
    "e.get('endpoint') == 'postureCheck' and attrs.get('Host:AgentType') == 'SentrelAgentService' and attrs.get('Host:AgentVersion') == '6.10.1.181134' and attrs.get('Host:AuthServer') == '$QS_SERVER_ADDRESS' and attrs.get('Host:InterfaceType') == 'WIRED' and attrs.get('Host:HealthCheckLevel') == 'System' and 'Host:ActiveUserName' not in attrs and 'Host:ServerCertificateCheck' not in attrs and 'Host:EvilTwin' not in attrs and all(attrs.get(n) for n in ('Host:FQDN', 'Host:OSArch', 'Host:OSType', 'Host:OSName', 'Host:UniqueID', 'Host:SDKType', 'Host:SDKVersion', 'Host:MachineType')) and list(attrs) == sorted(attrs)"
  no_error_lines "the healthy admission logs no ERROR line" keeperd.log agent.log policyserver.log watcher.log
  # A posture service that starts again hears of the managed interface and
  # its state from the agent.
  step "keeperd starts again"
  qs_stop keeperd
  qs_start_keeperd keeperd-again || fail "keeperd starts again"
  step "the agent reports its managed interface to the new posture service"
  qs_wait_for "$QS_WORK/agent.log" "HandleConnectionEstablished: Number of Managed Interfaces - 1" 60 &&
    qs_wait_for "$QS_WORK/keeperd-again.log" '"name":"StartManageRequest"' 10 &&
    qs_wait_for "$QS_WORK/keeperd-again.log" '"name":"AuthStatusUpdate"' 10 ||
    fail "the agent reports its managed interface to the new posture service"
  ;;
quarantine)
  # Anti-virus with real-time protection off; the fixture answers quarantine
  # with the remediation flag, then healthy.
  start_system "" "$av_rtp_off"
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  step "fixture answers quarantine with remediation"
  wait_journal "e.get('endpoint') in ('postureCheck', 'access') and e.get('status') == 200 and e.get('sohLength', 0) > 0" 60 ||
    fail "fixture answers quarantine with remediation"
  step "posture service turns real-time protection on (SDK method 1005)"
  qs_wait_for "$QS_WORK/sdk-journal.log" '"method":1005' 60 ||
    fail "posture service turns real-time protection on (SDK method 1005)"
  # The remediated class changes the health, which the posture service
  # reports to the agent.
  step "the agent hears of the health change"
  qs_wait_for "$QS_WORK/watcher.log" "Health status has changed" 60 || fail "the agent hears of the health change"
  step "re-evaluation is healthy"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: healthy, access granted" 60 || fail "re-evaluation is healthy"
  ;;
bounce)
  # The link is up before keeperd starts, so the agent finds it in the
  # interface list and the only interface events it gets are the bounce's: a
  # second "up" in the quiet period after the admission would reopen the
  # control channel and could drop the fixture's Bounce.
  link_first=1 start_system
  admitted
  step "fixture sends the bounce on the control channel"
  wait_journal "e.get('channel') == 'control' and e.get('endpoint') == 'sent' and e.get('method') == 'Bounce'" ||
    fail "fixture sends the bounce on the control channel"
  step "the bounce's message reaches the agent"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: notice: Bounce requested" 30 || fail "the bounce's message reaches the agent"
  # In the form-submit request mode the session's close logs out of the
  # controller.
  step "the bounce logs the session out of the controller"
  wait_journal "e.get('endpoint') == 'logout' and e.get('method') == 'POST' and e.get('path') == '/controller/logout' and e.get('peer') == '$QS_IF_ADDRESS'" 30 ||
    fail "the bounce logs the session out of the controller"
  step "InterfaceDown reaches the agent"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: down" 60 || fail "InterfaceDown reaches the agent"
  step "InterfaceUp reaches the agent"
  wait_after "$QS_WORK/watcher.log" "$QS_IF: down" "$QS_IF: up, $QS_IF_ADDRESS" 60 ||
    fail "InterfaceUp reaches the agent"
  step "fixture records a second admission"
  end=$((SECONDS + 90))
  until [ "$(count_journal "e.get('channel') == 'control' and e.get('endpoint') == 'received' and e.get('method') == 'Register'")" -ge 2 ]; do
    [ "$SECONDS" -lt "$end" ] || fail "fixture records a second admission"
    sleep 0.5
  done
  ;;
quiet-period)
  # A health-check quiet period of an hour: after the server's bounce the
  # interface is admitted again from its stored state, with no health
  # collection and no post, and its channel carries that state. The first
  # admission's enforcement has a script, fetched from the server since it is
  # missing, checked by its digest and run by the posture service.
  mkdir -p "$QS_WORK/downloads" && printf '#!/bin/sh\necho checked\n' >"$QS_WORK/downloads/qs-check.sh" ||
    fail "the server's script"
  script_path="$QS_WORK/root/Library/Application Support/QuillgateSentrel/CustomScripts/qs-check.sh"
  scenario_file="$QS_WORK/quiet-period.json"
  python3 - "$here/scenarios/quiet-period.json" "$scenario_file" "$QS_WORK/downloads" "$script_path" <<'PY' ||
import hashlib, json, sys
source, target, downloads, path = sys.argv[1:]
d = json.load(open(source))
d["downloadFolder"] = downloads
script = {"OSType": "macOS", "Path": path, "Command": "/bin/sh '%s'" % path,
          "SHA256": hashlib.sha256(open(downloads + "/qs-check.sh", "rb").read()).hexdigest(),
          "DownloadURL": "https://127.0.0.2/agent/scripts/qs-check.sh", "ValidateURLCert": "true",
          "ExecutionLevel": "System", "SuccessMsg": "Check script passed", "FailureMsg": "Check script failed"}
d["servers"]["127.0.0.2"]["postureCheck"]["enforcement"] = [{"name": "AgentScript", "value": json.dumps(script)}]
json.dump(d, open(target, "w"))
PY
    fail "the server's script"
  link_first=1 start_system
  admitted
  step "the script is fetched from the server and run"
  wait_journal "e.get('endpoint') == 'script' and e.get('status') == 200" 30 &&
    qs_wait_for "$QS_WORK/keeperd.log" "ExecuteScript: Executing command as System user- /bin/sh '$script_path'" 30 &&
    qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: notice: Check script passed" 30 &&
    cmp -s "$QS_WORK/downloads/qs-check.sh" "$script_path" || fail "the script is fetched from the server and run"
  register="e.get('channel') == 'control' and e.get('method') == 'Register'"
  step "the interface is admitted again after the bounce"
  wait_journal "e.get('channel') == 'control' and e.get('endpoint') == 'sent' and e.get('method') == 'Bounce'" &&
    wait_journal_count "$register" 2 60 || fail "the interface is admitted again after the bounce"
  qs_wait_lines "$QS_WORK/watcher.log" "$QS_IF: healthy, access granted" 2 30 ||
    fail "the interface is admitted again after the bounce"
  step "inside the quiet period nothing is collected or posted"
  [ "$(count_journal "e.get('endpoint') in ('postureCheck', 'access')")" -eq 1 ] &&
    [ "$(grep -cF "$QS_IF: Started collecting health information" "$QS_WORK/watcher.log")" -eq 1 ] ||
    fail "inside the quiet period nothing is collected or posted"
  check "the new channel registers with the stored state" journal_has \
    "$register and e.get('seq', 0) > $(journal_seqs "$register" | head -n 1) and e.get('opaqueState') == 'qs-opaque-2'"
  ;;
certificate)
  # agent.conf without ServerCertificateValidation: Required.
  start_system $'InstallVPNComponent=false\nRunSentrelAs=Service\nServerCommunicationMode=IP\nAuthServers=127.0.0.2\n'
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  step "agent reports the certificate failure"
  qs_wait_for "$QS_WORK/watcher.log" ": certificate of policy server $QS_SERVER_ADDRESS failed validation" 60 ||
    fail "agent reports the certificate failure"
  step "agent finds no other policy server"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: no policy server reachable" 60 ||
    fail "agent finds no other policy server"
  step "no web-auth request reached the fixture"
  ! journal_has "e.get('endpoint') in ('access', 'postureCheck')" || fail "no web-auth request reached the fixture"
  step "no control channel opened"
  ! journal_has "e.get('channel') == 'control'" || fail "no control channel opened"
  step "agent.conf keeps the strict certificate mode"
  ! grep -q "ServerCertificateValidation" "$QS_WORK/root/Library/Application Support/QuillgateSentrel/agent.conf" ||
    grep -q "ServerCertificateValidation=Required" "$QS_WORK/root/Library/Application Support/QuillgateSentrel/agent.conf" ||
    fail "agent.conf keeps the strict certificate mode"
  ;;
certificate-selfsigned | certificate-warn)
  # A first server whose certificate is signed by itself, under Required (no
  # ServerCertificateValidation in agent.conf) or WarnAndProceed, which the
  # service cannot ask about: its failure is a certificate failure, nothing is
  # posted to it, and the next server admits.
  conf=$'InstallVPNComponent=false\nRunSentrelAs=Service\nServerCommunicationMode=IP\nAuthServers=127.0.0.2,127.0.0.3\n'
  [ "$scenario" = certificate-selfsigned ] || conf+=$'ServerCertificateValidation=WarnAndProceed\n'
  scenario_file="$here/scenarios/certificate-selfsigned.json"
  start_system "$conf"
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  step "agent reports the certificate failure of the self-signed server"
  qs_wait_for "$QS_WORK/watcher.log" ": certificate of policy server 127.0.0.2 failed validation" 60 ||
    fail "agent reports the certificate failure of the self-signed server"
  if [ "$scenario" = certificate-warn ]; then
    step "the service asks nobody"
    ! grep -qE "ShowServerCertificateWarning|User selection for ignoring server cert validation" "$QS_WORK/agent.log" ||
      fail "the service asks nobody"
  fi
  step "the next server admits the interface"
  wait_journal "e.get('endpoint') == 'postureCheck' and e.get('server') == '127.0.0.3' and e.get('status') == 200" 60 &&
    qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: policy server 127.0.0.3" 30 &&
    qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: healthy, access granted" 30 ||
    fail "the next server admits the interface"
  # Discovery probes every server without a certificate check.
  step "nothing but the discovery probe reached the self-signed server"
  ! journal_has "e.get('server') == '127.0.0.2' and e.get('endpoint') in ('settings', 'access', 'postureCheck')" &&
    ! journal_has "e.get('channel') == 'control' and e.get('server') == '127.0.0.2'" ||
    fail "nothing but the discovery probe reached the self-signed server"
  ;;
agentconf)
  # The verified settings carry a new server list, a new setting, a new run
  # mode, a new communication mode (HostName; without node details the host
  # names are the addresses) and a stricter certificate action: with nobody
  # at the console, the agent service takes them for its managed interface
  # type.
  conf="$QS_WORK/root/Library/Application Support/QuillgateSentrel/agent.conf"
  start_system $'#site\nInstallVPNComponent=false\nRunSentrelAs=Service\nServerCommunicationMode=IP\nServerCertificateValidation=WarnAndProceed\nAuthServers=127.0.0.2\n'
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  step "agent settings fetched"
  wait_journal "e.get('endpoint') == 'settings' and e.get('status') == 200" 60 || fail "agent settings fetched"
  step "posture service writes the new server list to agent.conf"
  qs_wait_for "$conf" "AuthServers=127.0.0.2,192.0.2.50" 60 ||
    fail "posture service writes the new server list to agent.conf"
  step "agent.conf takes the new setting, run mode and communication mode and keeps the rest"
  for line in "#site" "RunSentrelAs=BothServiceAndAgent" "ServerCommunicationMode=HostName" "SupportEmailAddress=help@example.org"; do
    grep -qxF -- "$line" "$conf" ||
      fail "agent.conf takes the new setting, run mode and communication mode and keeps the rest ($line)"
  done
  step "agent.conf takes the stricter certificate action"
  grep -qxF "ServerCertificateValidation=Required" "$conf" || fail "agent.conf takes the stricter certificate action"
  step "the interface's discovery reads the new communication mode"
  end=$((SECONDS + 60))
  until grep -q "QueryActiveAuthServers: Auth Server List for $QS_IF : .* using HostName$" "$QS_WORK/agent.log"; do
    [ "$SECONDS" -lt "$end" ] || fail "the interface's discovery reads the new communication mode"
    sleep 0.2
  done
  step "the fixture admits the interface"
  wait_journal "e.get('endpoint') in ('postureCheck', 'access') and e.get('status') == 200 and e.get('sohLength', 0) > 0" 60 ||
    fail "the fixture admits the interface"
  # Run as both, the service leaves the user interface to the agent.
  step "the service no longer reports to the user interface"
  qs_wait_for "$QS_WORK/agent.log" "AgentRunAsMode is not Service. Not sending health check result to UI." 60 ||
    fail "the service no longer reports to the user interface"
  ;;
control-requests)
  # The policy server's requests on the control channel: a notification with
  # its information link, then a session restart, which re-evaluates with the
  # state the server gave and admits the interface again.
  start_system
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  admitted
  check "the Register carries the state of the server's reply" journal_has \
    "e.get('channel') == 'control' and e.get('method') == 'Register' and e.get('opaqueState') == 'qs-opaque-1'"
  step "the notification and its link reach the agent"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: notice: Maintenance tonight (https://127.0.0.2/maintenance)" 30 ||
    fail "the notification and its link reach the agent"
  step "the session restart reaches the agent"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: notice: Re-checking" 60 || fail "the session restart reaches the agent"
  step "the re-evaluation carries the server's state"
  opaque=$(printf 'qs-opaque-1' | od -An -tx1 | tr -d ' \n')
  wait_journal "e.get('endpoint') == 'postureReeval' and e.get('opaqueState', '').lower() == '$opaque'" 60 ||
    fail "the re-evaluation carries the server's state"
  step "the interface is admitted again"
  reeval=$(journal_seqs "e.get('endpoint') == 'postureReeval'" | head -n 1)
  wait_journal "e.get('endpoint') in ('postureCheck', 'access') and e.get('status') == 200 and e.get('seq', 0) > ${reeval:-0}" 60 ||
    fail "the interface is admitted again"
  ;;
denied)
  # The policy server refuses the device with a message of its own and an
  # enforcement message: the agent reports that message as the failure, still
  # shows the enforcement message, and opens no control channel.
  start_system
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  step "the fixture answers the posture check with DENY"
  wait_journal "e.get('endpoint') == 'postureCheck' and e.get('status') == 200 and e.get('sohLength', 0) > 0" 60 ||
    fail "the fixture answers the posture check with DENY"
  step "agent reports the failure with the server's message"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: failed: Device not registered" 30 ||
    fail "agent reports the failure with the server's message"
  step "the refusal still shows the enforcement message"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: notice: See helpdesk" 30 ||
    fail "the refusal still shows the enforcement message"
  step "the refused device is not reported healthy"
  ! grep -qF "$QS_IF: healthy" "$QS_WORK/watcher.log" || fail "the refused device is not reported healthy"
  # The service waits 300 s before it asks again; each flap of the link
  # starts the next round at once. An unreadable reply fails at once with
  # its own text; a server's generic refusal text becomes the catalogue's.
  post="e.get('endpoint') == 'postureCheck'"
  names=("" "" "an unreadable reply fails at once with its own text" "a generic refusal shows the catalogue's text")
  texts=("" "" "Authentication failed. Invalid response from server" "Authentication failed")
  for n in 2 3; do
    check "veth end goes down and up for post $n" flap_link
    step "${names[n]}"
    wait_journal_count "$post" "$n" 60 && qs_wait_lines "$QS_WORK/watcher.log" "$QS_IF: failed: " "$n" 30 &&
      [ "$(grep -F "$QS_IF: failed: " "$QS_WORK/watcher.log" | sed -n "${n}p" | cut -d' ' -f3-)" = "$QS_IF: failed: ${texts[n]}" ] ||
      fail "${names[n]}"
  done
  step "one post a round"
  [ "$(count_journal "$post")" -eq 3 ] || fail "one post a round"
  # The channel would have opened on the controller's thread right after a
  # round, before the next one.
  step "no control channel opens after a refusal"
  ! journal_has "e.get('channel') == 'control'" || fail "no control channel opens after a refusal"
  ;;
enforcement)
  # The first admission is a quarantine without remediation, with the
  # server's message and remediation link. Its enforcement shows a message
  # and bounces the interface 5 s later; inside the quiet period after the
  # admission the session is kept and its channel reopened. Its session
  # time-out of 15 s, counted from the end of the bounce, re-authenticates 5 s
  # before the session ends, and the second admission is healthy.
  start_system
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  step "agent reports the quarantine with the server's message and remediation link"
  # The report's messages may span lines; the link ends the report.
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: quarantined: Real-time protection is off" 60 &&
    qs_wait_for "$QS_WORK/watcher.log" "(remediation https://127.0.0.2/remediate)" 5 ||
    fail "agent reports the quarantine with the server's message and remediation link"
  step "agent shows the enforcement message"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: notice: Welcome" 60 || fail "agent shows the enforcement message"
  step "posture service bounces the interface after the delay"
  qs_wait_for "$QS_WORK/keeperd.log" "BounceInterface: IfName=$QS_IF" 30 &&
    wait_after "$QS_WORK/watcher.log" "$QS_IF: notice: Welcome" "Interface Down: $QS_IF" 30 ||
    fail "posture service bounces the interface after the delay"
  waited=$(($(watcher_ms "Interface Down: $QS_IF") - $(watcher_ms "$QS_IF: notice: Welcome")))
  [ "$waited" -ge 4900 ] || fail "posture service bounces the interface after the delay (after $waited ms)"
  step "the session is kept through the bounce and its channel reopened"
  register="e.get('channel') == 'control' and e.get('method') == 'Register'"
  post="e.get('endpoint') == 'postureCheck' and e.get('status') == 200"
  wait_journal_count "$register" 2 30 || fail "the session is kept through the bounce and its channel reopened"
  reopened=$(journal_seqs "$register" | sed -n 2p)
  ! journal_has "$post and e.get('seq', 0) < $reopened and e.get('seq', 0) > $(journal_seqs "$post" | head -n 1)" ||
    fail "the session is kept through the bounce and its channel reopened (a post came first)"
  step "the session time-out re-authenticates before the session ends"
  wait_journal_count "$post" 2 40 && qs_wait_lines "$QS_WORK/watcher.log" "status (INFO): Sending authentication request" 2 10 ||
    fail "the session time-out re-authenticates before the session ends"
  qs_wait_for "$QS_WORK/agent.log" "DoAuthComplete: Session is about to expire. Trigger a re-auth" 5 ||
    fail "the session time-out re-authenticates before the session ends (not the time-out)"
  waited=$(($(watcher_ms "status (INFO): Sending authentication request" 2) - $(watcher_ms "$QS_IF: notice: Welcome")))
  [ "$waited" -ge 14500 ] || fail "the session time-out re-authenticates before the session ends (after $waited ms)"
  step "fixture records the new admission with its Register"
  second=$(journal_seqs "$post" | sed -n 2p)
  wait_journal "$register and e.get('seq', 0) > $second" 30 &&
    qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: healthy, access granted" 30 ||
    fail "fixture records the new admission with its Register"
  # Evil-twin detection, enabled by the first admission only, asks for the
  # acknowledgements.
  step "the Register asks for an acknowledgement only with evil-twin detection"
  journal_has "$register and e.get('requestAck') is True and e.get('seq', 0) < $second" &&
    ! journal_has "$register and e.get('requestAck') is True and e.get('seq', 0) > $second" ||
    fail "the Register asks for an acknowledgement only with evil-twin detection"
  step "nothing was remediated without the server's flag"
  ! grep -qF '"method":1005' "$QS_WORK/sdk-journal.log" || fail "nothing was remediated without the server's flag"
  ;;
retries)
  # The first server's posts fail with 500 twice, each tried again 10 s
  # later, then with 503, which ends the submit at once and leaves that
  # server out of the next discovery. The service waits 300 s before that
  # discovery; the link's flap starts it at once, and the second server
  # admits.
  start_system $'InstallVPNComponent=false\nRunSentrelAs=Service\nServerCommunicationMode=IP\nAuthServers=127.0.0.2,127.0.0.3\n'
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  first_post="e.get('endpoint') == 'postureCheck' and e.get('server') == '127.0.0.2'"
  step "the failed posts are tried again 10 s apart"
  wait_journal_count "$first_post" 3 60 || fail "the failed posts are tried again 10 s apart ($(count_journal "$first_post") posts)"
  # When the fixture recorded each post.
  mapfile -t posted < <(journal_field timeMs "$first_post")
  for n in 1 2; do
    gap=$((posted[n] - posted[n - 1]))
    [ "$gap" -ge 9500 ] || fail "the failed posts are tried again 10 s apart ($gap ms before post $((n + 1)))"
  done
  # Another try would come 10 s after the 503, and the failure only after it.
  step "the 503 ends the submit at once"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: failed: " 8 && [ "$(count_journal "$first_post")" -eq 3 ] ||
    fail "the 503 ends the submit at once"
  check "veth end goes down and up" flap_link
  step "the second server admits the interface"
  wait_journal "e.get('endpoint') == 'postureCheck' and e.get('server') == '127.0.0.3' and e.get('status') == 200" 60 &&
    wait_journal "e.get('channel') == 'control' and e.get('method') == 'Register' and e.get('server') == '127.0.0.3'" 30 ||
    fail "the second server admits the interface"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: policy server 127.0.0.3" 10 &&
    qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: healthy, access granted" 30 || fail "the second server admits the interface"
  step "no other post went to the first server"
  [ "$(count_journal "$first_post")" -eq 3 ] || fail "no other post went to the first server"
  ;;
logout-bounce)
  # "LogoutBounceDelay" 1: the agent service, stopped after its admission,
  # asks the posture service to bounce its interface one minute later.
  start_system
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  admitted
  step "agent service stops"
  qs_stop agent
  stopped=$SECONDS
  step "posture service bounces the interface a minute later"
  qs_wait_for "$QS_WORK/keeperd.log" "BounceInterface: IfName=$QS_IF" 100 ||
    fail "posture service bounces the interface a minute later"
  waited=$((SECONDS - stopped))
  [ "$waited" -ge 55 ] || fail "posture service bounces the interface a minute later (after $waited s)"
  ;;
health)
  # Health-only mode: after a healthy admission real-time protection goes off
  # in the SDK stand-in; the posture service's monitor sees the change and
  # tells the agent, whose posture re-evaluation the fixture answers
  # quarantine, so the agent logs the session out and is admitted anew.
  start_system
  step "veth end comes up"
  qs_link up || fail "veth end comes up"
  admitted
  step "health-only settings reach the agent"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: agent settings received, health only" 5 ||
    fail "health-only settings reach the agent"
  step "real-time protection goes off in the SDK stand-in"
  qs_sdk_fixture "$av_rtp_off" || fail "real-time protection goes off in the SDK stand-in"
  step "posture service sees the health change"
  qs_wait_for "$QS_WORK/keeperd.log" "Run: Health status has changed" 120 ||
    fail "posture service sees the health change"
  step "posture re-evaluation carries a fresh statement of health"
  wait_journal "e.get('endpoint') == 'postureReeval' and e.get('status') == 200 and e.get('sohLength', 0) > 0" 60 ||
    fail "posture re-evaluation carries a fresh statement of health"
  step "agent reports the changed health and re-authenticates"
  qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: Health status has changed." 30 &&
    qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: notice: Health status has changed. Sentrel re-authenticating" 30 ||
    fail "agent reports the changed health and re-authenticates"
  step "fixture records a new admission after the re-evaluation"
  reeval=$(journal_seqs "e.get('endpoint') == 'postureReeval'" | tail -n 1)
  wait_journal "e.get('endpoint') in ('postureCheck', 'access') and e.get('status') == 200 and e.get('sohLength', 0) > 0 and e.get('seq', 0) > ${reeval:-0}" 90 ||
    fail "fixture records a new admission after the re-evaluation"
  step "agent reports the new admission quarantined"
  wait_after "$QS_WORK/watcher.log" "notice: Health status has changed" "$QS_IF: quarantined" 60 ||
    fail "agent reports the new admission quarantined"
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac
echo "PASSED: $scenario"
