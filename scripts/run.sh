#!/usr/bin/env bash
# The main job: the whole system on this machine, in a private network
# namespace. Installs what is needed, builds in Release, makes the namespace
# with a veth pair (qa0, 192.0.2.1/24, the interface being admitted), installs
# the signed deliverables into a scratch root, starts the local policy server
# (its default scenario, on 127.0.0.2 inside the namespace), keeperd with the
# posture service and the headless agent service, the menu-bar application as
# a throw-away console user, then brings qa0 up and prints each interface's
# state changes as the agent service pushes them to a small signed watcher.
# With the VPN part (the default; --no-vpn turns it off) it also starts
# vpnkeeperd, the fake gateway, the VPN agent stand-in and the component host
# with the VPN client; once qa0 is healthy it downloads the gateway's profile
# through the client's login view and connects, printing each VPN state
# ("VPN: connected, 10.0.0.1"). Ctrl-C or SIGTERM stops everything, removes the
# namespace and the account and names the run folder with the logs (each run
# has its own, scripts/qs-run.sh). Needs root (the namespace). Nothing touches the
# machine's own interfaces.
#   run.sh [--no-vpn]
# QS_RUN_PREBUILT=1 runs the tree of QS_RUN_BUILD_DIR as it is, without
# building (the tree must hold the targets below).
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/qs-system.sh
source scripts/qs-run.sh

usage() {
  cat <<'TEXT'
usage: scripts/run.sh [--no-vpn]
       scripts/run.sh --help
Builds the system in Release (build/release, or QS_RUN_BUILD_DIR) as the
checkout's owner, then runs it as root in a private network namespace: the
policy server, keeperd, the agent service, the menu-bar application and,
without --no-vpn, vpnkeeperd, the fake gateway and the VPN client, printing
each state change until Ctrl-C or SIGTERM. docs/main-job.md tells the rest.
TEXT
}
vpn=1
for argument in "$@"; do
  case $argument in
    --no-vpn) vpn=0 ;;
    --help)
      usage
      exit 0
      ;;
    *)
      echo "run.sh: unknown argument $argument" >&2
      usage >&2
      exit 2
      ;;
  esac
done
build=${QS_RUN_BUILD_DIR:-build/release}

# A stop before the system runs ends what was started (the build in its
# session, with its compilers) and says where things are.
stopped_early() {
  [ ! -t 1 ] || echo
  if [ -n "${QS_BUILD_PID:-}" ]; then
    qs_stop_build || qs_say "Some of the build's processes did not end (session $QS_BUILD_PID)."
    qs_say "Stopped ($1) during the build: the build is ended and nothing of the system was started (the build's logs: $build.configure.log, $build.build.log)."
  else
    qs_say "Stopped ($1) before the system started; nothing of it was started."
  fi
  exit "$2"
}
trap 'stopped_early SIGINT 130' INT
trap 'stopped_early SIGTERM 143' TERM

qs_preflight || exit 1
for tool in python3 setpriv useradd userdel mkfifo; do
  command -v "$tool" >/dev/null 2>&1 || { qs_say "The command $tool is missing."; exit 1; }
done
bash scripts/install-deps.sh || { qs_say "Installing the dependencies failed."; exit 1; }

targets=(keeperd QuillgateSentrelAgentService QuillgateAgentHelper InstallerHelper QuillgateSentrelservice
  qs_tools qs_waapi_standin qs-policyserver qs-agentwatch MacSentrel SentrelBundle)
[ "$vpn" = 0 ] || targets+=(vpnkeeperd neagent qs-fakegateway qs-componenthost TavioBundle)
# The build tree belongs to the checkout's owner, who called sudo, as the
# test command's does, so that either command may run first.
if [ -e "$build" ] && [ "$(stat -c %u "$build")" != "$(qs_invoker_uid)" ]; then
  owner=$(stat -c %U "$build")
  me=$(stat -c %U .)
  # Only a tree that this checkout's build made may be removed on our word.
  if grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$repo" "$build/CMakeCache.txt" 2>/dev/null; then
    qs_say "$build belongs to $owner, not to $me, the checkout's owner, who builds here: it is a build tree of this checkout (an earlier version of this command built it as root), so remove it (sudo rm -rf $build) or set QS_RUN_BUILD_DIR to another folder."
  else
    qs_say "$build belongs to $owner, not to $me, the checkout's owner, who builds here: set QS_RUN_BUILD_DIR to a folder that $me may make or owns."
  fi
  exit 1
fi
if [ "${QS_RUN_PREBUILT:-0}" != 1 ]; then
  qs_as_invoker mkdir -p "$build" && qs_as_invoker sh -c ': >"$1"' _ "$build.configure.log" ||
    { qs_say "Making the build folder $build as $(stat -c %U .) failed."; exit 1; }
  qs_as_invoker_in_session "$build.configure.log" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQS_BUILD_TESTS=ON && wait "$QS_BUILD_PID"
  configured=$?
  QS_BUILD_PID=
  if [ "$configured" -ne 0 ]; then
    tail -n 30 "$build.configure.log" >&2
    qs_say "The build failed at configuration (log: $build.configure.log)."
    exit 1
  fi
  qs_build_with_progress "$build" "${QS_RUN_JOBS:-$(nproc)}" "${targets[@]}" || exit 1
fi

QS_BUILD=$(realpath "$build") || { qs_say "The build folder $build is missing."; exit 1; }
QS_NETNS=qs-run-$$
user="qsu$$"
qs_run_setup "$build" || exit 1
echo "Run folder $QS_WORK ($build/run names it)."
# Where to look afterwards, however the run ends.
trap 'qs_teardown; qs_run_report "$build" "$user"' EXIT
trap '[ ! -t 1 ] || echo; qs_say "Stopping (SIGINT) ..."; exit 130' INT
trap 'qs_say "Stopping (SIGTERM) ..."; exit 143' TERM

qs_make_root || { qs_say "Making the scratch root failed."; exit 1; }
[ "$vpn" = 0 ] || qs_vpn_make_root || { qs_say "Installing vpnkeeperd and the VPN agent stand-in failed."; exit 1; }
qs_make_user "$user" || { qs_say "Making the throw-away console user $user failed."; exit 1; }
qs_make_netns || { qs_say "Making the network namespace $QS_NETNS failed."; exit 1; }
# The default scenario with its server moved to the namespace's 127.0.0.2 and
# HTTPS on 443, the agent settings' port.
python3 - "$repo/testsupport/policyserver/default-scenario.json" "$QS_WORK/scenario.json" \
  "$repo/testsupport/policyserver/downloads" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
server = d["servers"].pop("127.0.0.1")
server["httpsPort"] = 443
server["settings"]["params"]["nodeIp"] = ["127.0.0.2"]
server["settings"]["params"].setdefault("formType", "healthApplet")
server["settings"]["params"].setdefault("RunSentrelAs", "Service")
server["settings"]["params"].setdefault("interfaces", "wired")
d["servers"]["127.0.0.2"] = server
d["downloadFolder"] = sys.argv[3]
json.dump(d, open(sys.argv[2], "w"), indent=2)
PY
# shellcheck disable=SC2181
[ $? -eq 0 ] || { qs_say "Writing the policy server's scenario failed."; exit 1; }

qs_start_fixture "$QS_WORK/scenario.json" ||
  { qs_say "The policy server did not start (log: $QS_WORK/policyserver.log)."; exit 1; }
qs_start_keeperd ||
  { qs_say "keeperd did not start serving on 25427 (log: $QS_WORK/keeperd.log)."; exit 1; }
qs_start_agent ||
  { qs_say "The agent service did not start serving on 25428 (log: $QS_WORK/agent.log)."; exit 1; }
qs_start_watcher
qs_wait_for "$QS_WORK/watcher.log" "connected to" 30 ||
  { qs_say "The watcher did not reach the agent service (log: $QS_WORK/watcher.log)."; exit 1; }
# Its input, a FIFO held open here, so it never reads an end.
mkfifo -m 0600 "$QS_WORK/menubar.in" && exec {menubar_in}<>"$QS_WORK/menubar.in" &&
  qs_start_menubar menubar "$user" "$QS_WORK/menubar.in" --console && qs_wait_for "$QS_WORK/menubar.log" "console: status item:" 60 ||
  { qs_say "The menu-bar application did not start as $user (log: $QS_WORK/menubar.log)."; exit 1; }
gateway=$repo/testsupport/system/vpn/gateway.json
if [ "$vpn" = 1 ]; then
  qs_start_vpnkeeperd || { qs_say "vpnkeeperd did not start (log: $QS_WORK/vpnkeeperd.log)."; exit 1; }
  qs_start_gateway "$gateway" ||
    { qs_say "The fake gateway did not start (log: $QS_WORK/gateway.log)."; exit 1; }
  qs_start_vpn_agent "$repo/testsupport/system/vpn/plugin.json" ||
    { qs_say "The VPN agent stand-in did not start (log: $QS_WORK/neagent.log)."; exit 1; }
  qs_start_componenthost --console taviovpn.bundle ||
    { qs_say "The component host with the VPN client did not start (log: $QS_WORK/componenthost.log)."; exit 1; }
  # The VPN states as the client's view shows them, with the address; a
  # process group of its own, so that the teardown ends its tail too.
  setsid bash -c '
    tail -n +1 -F "$1/componenthost.log" 2>/dev/null | while IFS= read -r line; do
      case $line in
        *" field: VPN Connecting...") state="connecting" ;;
        *" field: VPN Connected")
          address=$(grep -o "Assigned address - [0-9.]*" "$2" 2>/dev/null | tail -n 1)
          state="connected, ${address#Assigned address - }"
          ;;
        *" field: VPN Disconnecting...") state="disconnecting" ;;
        # The view shows "Disconnected" before any connect: not a change.
        *" field: VPN Disconnected") [ -n "${state:-}" ] || continue; state="disconnected" ;;
        *) continue ;;
      esac
      printf "%s VPN: %s\n" "$(date +%H:%M:%S.%3N)" "$state"
    done' vpnstates "$QS_WORK" "$QS_WORK/root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log" &
  QS_PIDS+=("$!")
  QS_PID_NAME[$!]=vpnstates
fi

echo "Namespace $QS_NETNS, root folder $QS_WORK/root, policy server $QS_SERVER_ADDRESS; Ctrl-C stops."
# The watcher's lines without their date, as the lines above.
setsid bash -c 'tail -n +1 -F "$1" 2>/dev/null | sed -u "s/^[0-9]*-[0-9]*-[0-9]* //"' watcherlines "$QS_WORK/watcher.log" &
QS_PIDS+=("$!")
QS_PID_NAME[$!]=watcherlines
printf '%s %s: link up, %s\n' "$(date +%H:%M:%S.%3N)" "$QS_IF" "$QS_IF_ADDRESS"
qs_link up || { qs_say "Bringing $QS_IF up failed."; exit 1; }
if [ "$vpn" = 1 ]; then
  # Once the interface is healthy: the profile through the login view, then Connect.
  until grep -q "$QS_IF: healthy" "$QS_WORK/watcher.log" 2>/dev/null; do
    kill -0 "$QS_PID_agent" 2>/dev/null || break
    sleep 0.5
  done
  printf '%s VPN: downloading the profile from %s\n' "$(date +%H:%M:%S.%3N)" "$QS_GATEWAY_ADDRESS"
  if ! qs_host_vpn_login "$gateway" staff 2 || ! qs_host_vpn_connect; then
    qs_say "VPN: $QS_HOST_STEP did not happen (log: $QS_WORK/componenthost.log)."
  fi
fi
# Runs until Ctrl-C or until a process of the system ends.
watched=(policyserver keeperd agent watcher menubar)
[ "$vpn" = 0 ] || watched+=(vpnkeeperd gateway neagent componenthost)
while :; do
  for name in "${watched[@]}"; do
    var="QS_PID_$name"
    kill -0 "${!var}" 2>/dev/null && continue
    wait "${!var}"
    qs_say "A process of the system ended: $name (status $?; its log: $QS_WORK/$name.log)."
    exit 1
  done
  sleep 0.5
done
