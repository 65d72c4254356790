#!/usr/bin/env bash
# The whole-system benchmarks, in a private network namespace with the real
# deliverables of a Release tree (scripts/qs-system.sh):
#   admission  one admission from the interface event to the HEALTHY report,
#              QS_SYSTEM_ADMISSIONS times (default 5), each on a fresh system:
#              the step table, wall time, network round trips, fixed waits and
#              local processing (goal: under 50 ms), medians
#   idle       keeperd with one agent connected and its interface admitted:
#              CPU over QS_SYSTEM_IDLE_SECONDS (default 60) as a share of one
#              core (goal under 0.5 %), its RSS (goal under 30 MB) and busiest
#              threads
#   vpnconnect one VPN connect from the connect request to "VPN Connected",
#              QS_SYSTEM_CONNECTS times (default 5), each on a fresh system
#              with the profile downloaded and the configurations made first:
#              the step table, wall time, the tunnel plug-in's scripted
#              delays, fixed waits and local processing (goal: under 50 ms),
#              medians
#
#   uiidle     the menu-bar application (MacSentrel with the agent bundle, as a
#              throw-away console user, no window in front and no text front
#              end) with its interface admitted healthy, and the component
#              host with the VPN client connected by itself (a stored profile
#              with auto-login on the untrusted network): CPU of each over
#              QS_SYSTEM_IDLE_SECONDS (default 60) as a share of one core
#              (goal under 0.5 %), RSS (goal under 60 MB), VmHWM and the
#              busiest threads
#
#   bash bench/system/system_bench.sh [admission|idle|vpnconnect|uiidle|all] [build folder]
#
# The build folder (default build/bench) is configured as the benchmarks are
# (-DCMAKE_BUILD_TYPE=Release -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=ON); the
# script builds its target system_bench there. Needs root rights and network
# namespaces; skips with a message otherwise. QS_KEEP_WORK=1 keeps the logs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
what=${1:-all}
build=${2:-$repo/build/bench}
# shellcheck source=../../scripts/qs-system.sh
source "$repo/scripts/qs-system.sh"

case "$what" in
admission | idle | vpnconnect | uiidle | all) ;;
*)
  echo "usage: $0 [admission|idle|vpnconnect|uiidle|all] [build folder]" >&2
  exit 2
  ;;
esac
if ! qs_preflight 2>/dev/null; then
  echo "SKIPPED: the whole-system benchmarks need root rights and network namespaces"
  exit 0
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=ON \
    >/dev/null || exit 1
fi
cmake --build "$build" -j "${QS_BUILD_JOBS:-4}" --target system_bench >/dev/null ||
  { echo "The build of the system_bench target failed in $build." >&2; exit 1; }
QS_BUILD=$(cd "$build" && pwd)
report=$QS_BUILD/bench/qs-system-report

admissions=${QS_SYSTEM_ADMISSIONS:-5}
idle_seconds=${QS_SYSTEM_IDLE_SECONDS:-60}
connects=${QS_SYSTEM_CONNECTS:-5}
vpn_scenarios=$repo/testsupport/system/vpn
out=$(mktemp -d /tmp/qs-system-bench.XXXXXX)
QS_SERVICE_SHUTDOWN_LIMIT_SECS=3
finish() {
  qs_teardown
  if [ "${QS_KEEP_WORK:-0}" = 1 ]; then
    echo "Logs of the runs: $out"
  else
    rm -rf "$out"
  fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Log lines with the date and milliseconds; info level, and the send lines of
# the posture service and the agent service at debug level.
timed_logging() {
  local support="$QS_WORK/root/Library/Application Support/QuillgateSentrel" file
  for file in macsentrelbackend_log.xml macagent_sentrel_service_log.xml; do
    cat >"$support/$file" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="out" class="org.apache.log4j.ConsoleAppender">
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%d{yyyy-MM-dd HH:mm:ss,SSS} [%t] %-5p %c - %m%n"/></layout>
  </appender>
  <logger name="SentrelBackendServer.MacAgentEventHandler"><level value="debug"/></logger>
  <logger name="SentrelAgentService.AgentBackendEventHandler"><level value="debug"/></logger>
  <root><priority value="info"/><appender-ref ref="out"/></root>
</log4j:configuration>
XML
  done
}

# A fresh system in its own namespace and scratch folder; $1 "timed" gives
# time-stamped logs and leaves qa0 without its address.
start_system() {
  # What a failed run before left behind goes first.
  qs_teardown
  QS_WORK=$(mktemp -d "$out/system.XXXXXX")
  QS_NETNS="qs-bench-$$-$RANDOM"
  qs_make_root || return 1
  [ "${1:-}" != timed ] || timed_logging
  qs_make_netns || return 1
  [ "${1:-}" != timed ] || qs_in_ns ip addr flush dev "$QS_IF" || return 1
  qs_start_fixture "$repo/testsupport/system/scenarios/admission.json" || return 1
  qs_start_keeperd || return 1
  qs_start_agent || return 1
  qs_start_watcher
  qs_wait_for "$QS_WORK/watcher.log" "connected to" 60
}

# Brings qa0 up and gives it its address (one ip process, so the event is
# not spread over two starts of it). The ip process starts first and waits on
# a pipe for its commands; the time just before they are written is the
# start, so starting ip in the namespace is not counted as the system's.
interface_event() {
  local commands=$QS_WORK/ip-commands status
  rm -f "$commands"
  mkfifo "$commands" || return 1
  qs_in_ns ip -batch "$commands" &
  local ip_pid=$!
  # ip is started and opens the pipe by then; the open returns once it has
  # a writer.
  sleep 0.3
  exec 3>"$commands"
  # The shell's own clock: a date process would stamp before it ends.
  echo $((${EPOCHREALTIME/./} / 1000)) >"$QS_WORK/t0"
  printf 'link set %s up\naddr add %s/24 dev %s\n' "$QS_IF" "$QS_IF_ADDRESS" "$QS_IF" >&3
  exec 3>&-
  wait "$ip_pid"
  status=$?
  rm -f "$commands"
  return "$status"
}

# The same-run yardstick: milliseconds of one command as the agent runs them
# (sh -c and a stand-in tool), the median of 11; process starts are most of
# the local processing on a slow machine.
command_ms() {
  local i start times=()
  for i in $(seq 1 11); do
    start=${EPOCHREALTIME/./}
    sh -c "'$QS_BUILD/platform/tools/sw_vers' -productVersion" >/dev/null
    times+=($(((${EPOCHREALTIME/./} - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 6p
}

run_admissions() {
  local i runs=()
  echo "== One admission, ${admissions} runs on a fresh system each"
  for i in $(seq 1 "$admissions"); do
    start_system timed || { echo "admission $i: the system did not start (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
    # The agent has taken the interface list (no qa0 yet) and idles.
    qs_wait_for "$QS_WORK/agent.log" "to MONITOR_HEALTH" 60 ||
      { echo "admission $i: the agent did not start its health checks (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
    # keeperd's start-up health collection is over: an admission begun
    # before it waits for it on a loaded machine.
    qs_wait_for "$QS_WORK/keeperd.log" "StartHealthCollection: SDK Type" 120 ||
      { echo "admission $i: keeperd did not end its first health collection (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
    sleep 1
    interface_event || return 1
    if ! qs_wait_for "$QS_WORK/watcher.log" "$QS_IF: healthy, access granted" 60; then
      echo "admission $i: no HEALTHY report within 60 s (logs: $QS_WORK)"
      QS_KEEP_WORK=1
      return 1
    fi
    # The control channel's lines after the report.
    sleep 1
    runs+=("$QS_WORK")
    qs_teardown
  done
  QS_SYSTEM_COMMAND_MS=$(command_ms) QS_IF=$QS_IF "$report" admission "${runs[@]}"
}

# The process that qs_spawn started, when it runs the program given; its id.
running_program() {
  local pid=$1 program=$2
  if [ "$(readlink "/proc/$pid/exe")" != "$program" ]; then
    echo "process ${pid:-?} is not $program" >&2
    return 1
  fi
  echo "$pid"
}

run_idle() {
  echo "== keeperd idle, one agent connected, ${idle_seconds} s"
  start_system || { echo "idle: the system did not start (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
  qs_link up
  # The agent's own log: the admission may end before the watcher connects.
  qs_wait_for "$QS_WORK/agent.log" "AuthSuccess: $QS_IF HealthState - HEALTHY" 60 ||
    { echo "idle: no HEALTHY report within 60 s (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
  # The admission's own work is done.
  sleep 5
  local pid
  pid=$(running_program "${QS_PID_keeperd:-}" "$QS_BUILD/keeperd/keeperd") || return 1
  "$report" idle "$idle_seconds" 30 "keeperd=$pid"
  qs_teardown
}

# A fresh VPN system: vpnkeeperd, the gateway and the VPN agent stand-in with
# the tunnel plug-in's script.
start_vpn_system() {
  # The VPN driver is the build's test program.
  qs_trust_test_programs || return 1
  qs_teardown
  QS_WORK=$(mktemp -d "$out/vpn.XXXXXX")
  QS_NETNS="qs-bench-$$-$RANDOM"
  { qs_make_root && qs_vpn_make_root; } || return 1
  qs_make_netns || return 1
  qs_start_vpnkeeperd || return 1
  qs_start_gateway "$vpn_scenarios/gateway.json" || return 1
  qs_start_vpn_agent "$vpn_scenarios/plugin.json"
}

run_vpnconnects() {
  local i runs=()
  echo "== One VPN connect, ${connects} runs on a fresh system each"
  for i in $(seq 1 "$connects"); do
    start_vpn_system || { echo "connect $i: the system did not start (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
    # The profile download and the configurations come first; the driver
    # stamps the connect request and each state it shows.
    qs_vpn_start_driver vpndriver "$vpn_scenarios/gateway.json" --timed
    if ! qs_vpn_driver_wait vpndriver "VPN: connected" 150; then
      echo "connect $i: the driver did not connect: ${QS_VPN_DRIVER_FAILED:-it ended} (logs: $QS_WORK)"
      QS_KEEP_WORK=1
      return 1
    fi
    runs+=("$QS_WORK")
    qs_teardown
  done
  QS_SYSTEM_COMMAND_MS=$(command_ms) "$report" vpnconnect "$vpn_scenarios/plugin.json" "${runs[@]}"
}

run_uiidle() {
  local user="qsb$$" host_log menubar_pid host_pid
  echo "== The menu-bar application and the component host idle, ${idle_seconds} s"
  qs_teardown
  # The account reaches its files below the run's folder.
  chmod a+x "$out"
  QS_WORK=$(mktemp -d "$out/uiidle.XXXXXX")
  QS_NETNS="qs-bench-$$-$RANDOM"
  local support="$QS_WORK/root/Library/Application Support/QuillgateSentrel"
  # The agent runs in the application's plug-in; the fixture admits without
  # asking the user anything.
  { qs_make_root "$QS_AGENT_MODE_CONF" && qs_vpn_make_root; } ||
    { echo "uiidle: no scratch root (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
  qs_log_config "$support/macsentrelplugin_log.xml" info
  qs_make_user "$user" || { echo "uiidle: no throw-away console user $user"; QS_KEEP_WORK=1; return 1; }
  qs_make_netns && qs_start_fixture "$repo/testsupport/system/scenarios/agent-healthy.json" && qs_start_keeperd ||
    { echo "uiidle: the system did not start (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
  # No text front end: its poll of the screens every 0.2 s is not the
  # application's own work, and no window is in front.
  qs_start_menubar menubar "$user" /dev/null
  qs_link up
  qs_wait_for "$QS_WORK/menubar.log" "setStatusImage: Sentrel state changed - QsTrayStateHealthy" 90 ||
    { echo "uiidle: the tray did not turn healthy within 90 s (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }

  # The VPN client: the driver stores the profile (auto-login, untrusted
  # network) before the VPN agent stand-in runs, so its own auto-login finds
  # no plug-in and the host is the one that connects.
  qs_trust_test_programs && qs_start_vpnkeeperd && qs_start_gateway "$vpn_scenarios/gateway-retries.json" &&
    qs_vpn_store_profile "$vpn_scenarios/gateway-retries.json" 150 &&
    qs_start_vpn_agent "$vpn_scenarios/plugin.json" && qs_start_componenthost taviovpn.bundle ||
    { echo "uiidle: the VPN client's host did not start (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
  # The VPN client logs into the host's home (root's, below the root folder).
  host_log="$QS_WORK/root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log"
  qs_wait_for "$host_log" "VPN State changed - VPNStatusConnected" 90 ||
    { echo "uiidle: the host's VPN client did not connect within 90 s (logs: $QS_WORK)"; QS_KEEP_WORK=1; return 1; }
  # The connect's follow-up work (session info, configuration refresh) is done.
  sleep 5
  menubar_pid=$(running_program "${QS_PID_menubar:-}" "$QS_APP_PROGRAM") &&
    host_pid=$(running_program "${QS_PID_componenthost:-}" "$QS_WORK/ComponentHost.app/Contents/MacOS/qs-componenthost") ||
    { QS_KEEP_WORK=1; return 1; }
  "$report" idle "$idle_seconds" 60 "MacSentrel=$menubar_pid" "ComponentHost=$host_pid" || return 1
  # Both stayed where they were through the window.
  local tray vpn
  tray=$(grep -o "Sentrel state changed - [A-Za-z]*" "$QS_WORK/menubar.log" | tail -n 1)
  vpn=$(grep -o "VPN State changed - [A-Za-z]*" "$host_log" | tail -n 1)
  echo "at the end: tray \"${tray##* - }\", VPN \"${vpn##* - }\""
  if [ "${tray##* - }" != QsTrayStateHealthy ] || [ "${vpn##* - }" != VPNStatusConnected ]; then
    echo "uiidle: the system left its idle state during the window (logs: $QS_WORK)"
    QS_KEEP_WORK=1
    return 1
  fi
  qs_teardown
}

status=0
if [ "$what" = admission ] || [ "$what" = all ]; then
  run_admissions || status=1
fi
if [ "$what" = idle ] || [ "$what" = all ]; then
  run_idle || status=1
fi
if [ "$what" = vpnconnect ] || [ "$what" = all ]; then
  run_vpnconnects || status=1
fi
if [ "$what" = uiidle ] || [ "$what" = all ]; then
  run_uiidle || status=1
fi
exit "$status"
