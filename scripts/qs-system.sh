# The whole system in a private network namespace, as a library for bash:
# source it, set QS_BUILD (a built tree) and QS_WORK (a scratch folder), then
# call the steps. Every process it starts and the namespace are removed by
# qs_teardown, which qs_install_traps runs on exit, Ctrl-C and SIGTERM.
#
#   qs_preflight                  root rights and namespace support, or a message and 1
#   qs_make_root [agent.conf]     scratch root with the signed deliverables
#                                 (and the data key file when QS_DATA_KEY is set)
#   qs_install_app                the signed menu-bar application with its agent
#                                 bundle installed in the root ($QS_APP_PROGRAM)
#   qs_app_pids <user>            the installed application's processes of the user
#   qs_log_config <file> <level> [log file]  log4cxx configuration: that level
#                                 up to the output (and to the log file when given)
#   qs_make_netns                 namespace, lo, veth pair qa0 (192.0.2.1/24) <-> qa0p
#   qs_start_fixture <scenario>   policy server on 127.0.0.2 (443, control 6658)
#   qs_start_keeperd [name]       root daemon with the posture service (log name, default keeperd)
#   qs_start_agent                headless agent service (port 25428)
#   qs_start_watcher <out>        signed watcher of the agent service's pushes
#   qs_make_user <name>           throw-away account, its home below the root folder;
#                                 pinned as the console user of every process started after
#   qs_spawn_as <name> <user> <input> <command...>
#                                 qs_spawn as that user, standard input from the file
#   qs_start_menubar <name> <user> <input> [--console]
#                                 the installed application (qs_install_app, made
#                                 when missing) with the agent bundle as that user
#   qs_link <up|down>             switches the admitted veth end
#   qs_in_ns <command...>         runs a command in the namespace
#   qs_stop <name>                stops one process that qs_spawn started
#   qs_console_sessions           logind-style seat0 and session records below
#                                 $QS_WORK/logind, read by every process started after
#                                 in place of the pin (ConsoleSessionsFolder)
#   qs_console_switch <user|"">   the user's graphical session becomes the active
#                                 one of seat0 ("": nobody), at once for every process
#   qs_start_power_bus            a private bus with the fake login manager; every
#                                 process started after follows it (PowerBusAddress)
#   qs_power <sleep|wake>         the login manager's PrepareForSleep(true|false)
#
# Files: $QS_WORK/root (the root folder), $QS_WORK/journal.jsonl (the
# fixture's records), $QS_WORK/sdk-journal.log (the SDK stand-in's calls),
# $QS_WORK/<name>.log (each process's output).

QS_IF=${QS_IF:-qa0}
QS_IF_PEER=${QS_IF}p
QS_IF_ADDRESS=192.0.2.1
QS_SERVER_ADDRESS=127.0.0.2
QS_NETNS=${QS_NETNS:-qs-system-$$}
QS_PIDS=()
# The name qs_spawn gave each process, by its process id.
declare -gA QS_PID_NAME=()
QS_USERS=()
QS_CONSOLE_USER=${QS_CONSOLE_USER:-}
# agent.conf of the application mode that runs the agent in the menu-bar
# application's plug-in, with the fixture's server.
QS_AGENT_MODE_CONF=$'InstallVPNComponent=false\nRunSentrelAs=Agent\nServerCommunicationMode=IP\nAuthServers=127.0.0.2\n'
# The menu-bar application's console files (settings ConsoleInput and
# ConsoleOutput), handed to every process when set.
QS_CONSOLE_INPUT=${QS_CONSOLE_INPUT:-}
QS_CONSOLE_OUTPUT=${QS_CONSOLE_OUTPUT:-}

qs_say() { printf '%s\n' "$*" >&2; }

# Root rights and network namespaces; one clear message otherwise.
qs_preflight() {
  if [ "$(id -u)" -ne 0 ]; then
    qs_say "This needs root rights (it makes a network namespace): run it as root or with sudo."
    return 1
  fi
  if ! command -v ip >/dev/null 2>&1; then
    qs_say "The ip command (iproute2) is missing."
    return 1
  fi
  local probe="qs-probe-$$"
  if ! ip netns add "$probe" 2>/dev/null; then
    qs_say "This machine has no network namespace support (ip netns add failed)."
    return 1
  fi
  if ! ip netns exec "$probe" ip link add qsprobe0 type veth peer name qsprobe1 2>/dev/null; then
    ip netns del "$probe" 2>/dev/null
    qs_say "This machine cannot make veth pairs inside a network namespace."
    return 1
  fi
  ip netns del "$probe"
}

qs_in_ns() { ip netns exec "$QS_NETNS" "$@"; }

# For a scenario that drives the system with the build's test programs
# (signed by the test identity, which the system does not trust otherwise):
# the processes started after it take them as peers.
qs_trust_test_programs() {
  QS_TRUSTED_TEST_IDENTITY=$(cat "$QS_BUILD/signing/test.identity") || return 1
}

# The environment every process of the system gets. HOME, like the users'
# /Users/<name>, is a path of the machine the programs find below the root
# folder ($QS_WORK/root/home).
qs_env() {
  printf '%s\n' "QS_ROOT_FOLDER=$QS_WORK/root" "QS_WIRED_DEVICES=$QS_IF" \
    "QS_TOOLS_DIR=$QS_WORK/tools" "LD_LIBRARY_PATH=$QS_WORK/lib" \
    "QS_TRUST_ANCHORS_FILE=$QS_WORK/policyserver-ca.pem" \
    "HOME=/home" \
    "QS_CODESIGN_ANCHOR_FILE=${QS_CODESIGN_ANCHOR:-$QS_BUILD/signing/dev-ca.pem}" "PATH=/usr/sbin:/usr/bin:/sbin:/bin" \
    "QS_AGENTWATCH_DEBUG=${QS_AGENTWATCH_DEBUG:-0}" \
    "QS_SERVICE_SHUTDOWN_LIMIT_SECS=${QS_SERVICE_SHUTDOWN_LIMIT_SECS:-30}"
  [ -z "${QS_TRUSTED_TEST_IDENTITY:-}" ] || printf '%s\n' "QS_CODESIGN_TEST_IDENTITY=$QS_TRUSTED_TEST_IDENTITY"
  [ -z "$QS_CONSOLE_USER" ] || printf '%s\n' "QS_CONSOLE_USER=$QS_CONSOLE_USER"
  [ -z "${QS_CONSOLE_SESSIONS_FOLDER:-}" ] || printf '%s\n' "QS_CONSOLE_SESSIONS_FOLDER=$QS_CONSOLE_SESSIONS_FOLDER"
  [ -z "${QS_POWER_BUS_ADDRESS:-}" ] || printf '%s\n' "QS_POWER_BUS_ADDRESS=$QS_POWER_BUS_ADDRESS"
  [ -z "$QS_CONSOLE_INPUT" ] || printf '%s\n' "QS_CONSOLE_INPUT=$QS_CONSOLE_INPUT"
  [ -z "$QS_CONSOLE_OUTPUT" ] || printf '%s\n' "QS_CONSOLE_OUTPUT=$QS_CONSOLE_OUTPUT"
}

# Starts a program in the namespace with the system's environment; its output
# goes to $QS_WORK/<name>.log, its input comes from $QS_SPAWN_INPUT (default
# /dev/null). The pid is kept for the teardown.
qs_spawn() {
  local name=$1
  shift
  local -a env
  mapfile -t env < <(qs_env)
  # The log is emptied here, not in the child: a wait for a line of it that
  # starts at once must not find the line of the program it replaces.
  : >"$QS_WORK/$name.log"
  setsid ip netns exec "$QS_NETNS" env -i "${env[@]}" "$@" >>"$QS_WORK/$name.log" 2>&1 <"${QS_SPAWN_INPUT:-/dev/null}" &
  QS_PIDS+=("$!")
  QS_PID_NAME[$!]=$name
  eval "QS_PID_${name//-/_}=$!"
}

# The same as the user (its own HOME, USER and LOGNAME), standard input from
# the file (a FIFO the caller holds open keeps it from blocking).
qs_spawn_as() {
  local name=$1 user=$2 input=$3
  shift 3
  local -a env
  mapfile -t env < <(qs_env)
  : >"$QS_WORK/$name.log"
  setsid ip netns exec "$QS_NETNS" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i "${env[@]}" "HOME=/Users/$user" "USER=$user" "LOGNAME=$user" "$@" >>"$QS_WORK/$name.log" 2>&1 <"$input" &
  QS_PIDS+=("$!")
  QS_PID_NAME[$!]=$name
  eval "QS_PID_${name//-/_}=$!"
}

# The menu-bar application as the user, standard input from the file, with
# the options given (--console: the text front end). It runs installed below
# the root folder (qs_install_app, when not done yet): the user may not reach
# the build tree.
qs_start_menubar() {
  local name=$1 user=$2 input=$3
  shift 3
  [ -n "${QS_APP_PROGRAM:-}" ] || qs_install_app || return 1
  qs_spawn_as "$name" "$user" "$input" "$QS_APP_PROGRAM" "$@"
}

# The stand-in tools and the build's process-wide library, copied where every
# user may reach them: the processes of the console user run them, and the
# checkout may sit in a folder that only its owner can enter.
qs_install_tools() {
  rm -rf "$QS_WORK/tools" "$QS_WORK/lib"
  mkdir -p "$QS_WORK/tools" "$QS_WORK/lib" &&
    cp -R "$QS_BUILD/platform/tools/." "$QS_WORK/tools/" &&
    install -m 0644 "$QS_BUILD/platform/libplatform_processwide.so" "$QS_WORK/lib/" &&
    chmod -R a+rX,go-w "$QS_WORK/tools" "$QS_WORK/lib"
}

# "" when every user may pass through each folder down to the path; else the
# first folder that stops them.
qs_closed_folder() {
  local path
  path=$(realpath -m "$1") || return 0
  local part="" name
  local IFS=/
  for name in $path; do
    [ -n "$name" ] || continue
    part="$part/$name"
    [ -d "$part" ] || break
    if [ "$(( 0$(stat -c %a "$part") & 1 ))" -eq 0 ]; then
      printf '%s\n' "$part"
      return 0
    fi
  done
}

# An unprivileged account for one run (no password, no login shell), its home
# /Users/<name> made below the root folder, and the console user of every
# process started after this (which take the maker CA from a copy it can read). The teardown ends its processes and removes it.
qs_make_user() {
  local name=$1
  if ! [[ $name =~ ^[a-z][a-z0-9]{2,30}$ ]] || id "$name" >/dev/null 2>&1; then
    qs_say "No throw-away account $name: the name is taken or not a plain one."
    return 1
  fi
  useradd --no-create-home --home-dir "/Users/$name" --shell /usr/sbin/nologin --user-group "$name" || return 1
  QS_USERS+=("$name")
  local home="$QS_WORK/root/Users/$name"
  mkdir -p "$home" && chown "$name:$name" "$home" && chmod 0700 "$home" || return 1
  # The account reaches the root folder and the maker CA (the build's signing
  # folder, which holds the keys, stays closed).
  chmod a+x "$QS_WORK" "$QS_WORK/root" || return 1
  install -m 0644 "$QS_BUILD/signing/dev-ca.pem" "$QS_WORK/codesign-ca.pem" || return 1
  QS_CODESIGN_ANCHOR=$QS_WORK/codesign-ca.pem
  QS_CONSOLE_USER=$name
}

# Ends what still runs as the account, by process id, then removes it.
qs_remove_user() {
  local name=$1 pid
  id "$name" >/dev/null 2>&1 || return 0
  for pid in $(ps -o pid= -u "$name" 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null
  done
  userdel "$name" 2>/dev/null || { sleep 0.5; userdel "$name"; }
}

# The console user as logind's records say it, which a run may switch: seat0
# and the sessions below $QS_WORK/logind, readable by every user. The pin of
# qs_make_user no longer applies to processes started after.
qs_console_sessions() {
  QS_CONSOLE_SESSIONS_FOLDER=$QS_WORK/logind
  mkdir -p "$QS_CONSOLE_SESSIONS_FOLDER/seats" "$QS_CONSOLE_SESSIONS_FOLDER/sessions" &&
    chmod -R a+rX "$QS_CONSOLE_SESSIONS_FOLDER" || return 1
  QS_CONSOLE_USER=
  qs_console_switch ""
}

# Makes the user's graphical session the active one of seat0 ("": none), each
# record replaced whole.
qs_console_switch() {
  local folder=$QS_CONSOLE_SESSIONS_FOLDER user=$1 active=""
  if [ -n "$user" ]; then
    active="c-$user"
    printf 'USER=%s\nCLASS=user\nTYPE=x11\nACTIVE=1\n' "$user" >"$folder/sessions/.$active" &&
      chmod 0644 "$folder/sessions/.$active" && mv -f "$folder/sessions/.$active" "$folder/sessions/$active" || return 1
  fi
  printf 'ACTIVE=%s\n' "$active" >"$folder/seats/.seat0" && chmod 0644 "$folder/seats/.seat0" &&
    mv -f "$folder/seats/.seat0" "$folder/seats/seat0"
}

# A private bus (its socket below $QS_WORK/bus, open to every user) with the
# fake login manager on it; processes started after take its address.
qs_start_power_bus() {
  local dir=$QS_WORK/bus
  mkdir -p "$dir" && chmod 0755 "$dir" || return 1
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$dir/socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>
CONF
  qs_spawn powerbus dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address
  qs_wait_for "$QS_WORK/powerbus.log" "unix:" 10 || return 1
  local address
  address=$(grep -m1 '^unix:' "$QS_WORK/powerbus.log") || return 1
  # The login manager ends at the end of its input: a FIFO held open here.
  mkfifo -m 0600 "$dir/logind.in" && exec {QS_LOGIND_IN}<>"$dir/logind.in" || return 1
  QS_SPAWN_INPUT="$dir/logind.in" qs_spawn logind "$QS_BUILD/testsupport/qs_fake_logind" "$address"
  qs_wait_for "$QS_WORK/logind.log" ready 10 || return 1
  QS_POWER_BUS_ADDRESS=$address
}

# The fake login manager announces the sleep or the wake.
qs_power() {
  case $1 in
  sleep) kill -USR1 "$QS_PID_logind" ;;
  wake) kill -USR2 "$QS_PID_logind" ;;
  *) return 1 ;;
  esac
}

# Waits until the file holds the text (seconds, default 30); 1 at the limit.
qs_wait_for() {
  local file=$1 text=$2 limit=${3:-30}
  local end=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$end" ]; do
    if [ -f "$file" ] && grep -qF -- "$text" "$file"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Waits until the file has at least n lines that hold the text (seconds);
# 1 at the limit.
qs_wait_lines() {
  local file=$1 text=$2 n=$3 limit=$4
  local end=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$end" ]; do
    if [ -f "$file" ] && [ "$(grep -cF -- "$text" "$file")" -ge "$n" ]; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# True when the file gains no line with the text for the seconds given.
qs_stays_without() {
  local file=$1 text=$2 limit=$3
  local before end=$((SECONDS + limit))
  before=$(grep -cF -- "$text" "$file" 2>/dev/null)
  while [ "$SECONDS" -lt "$end" ]; do
    [ "$(grep -cF -- "$text" "$file" 2>/dev/null)" = "$before" ] || return 1
    sleep 0.1
  done
}

# Scratch root with the posture-service library, the helper, the installer
# application and the SDK stand-in at their places, each with the build's
# signature (the stand-in answers as the SDK does, its host and OS facts too); agent.conf from $1 (default: service mode, the fixture's server).
qs_make_root() {
  local conf=${1:-$'InstallVPNComponent=false\nRunSentrelAs=Service\nServerCommunicationMode=IP\nAuthServers=127.0.0.2\n'}
  local root="$QS_WORK/root"
  umask 022
  mkdir -p "$root/home"
  chmod go-w "$QS_WORK" "$root"
  qs_install_tools || return 1
  # The machine's temporary folder, open to every user.
  mkdir -p "$root/tmp" && chmod 1777 "$root/tmp"
  local support="$root/Library/Application Support/QuillgateSentrel"
  local bundle="$root/Applications/Korvel Networks/Quillgate Sentrel.app/Contents/PlugIns/Sentrel.bundle/Contents/MacOS"
  mkdir -p "$support" "$bundle"
  # The machine's folder of notification sockets, open to every user as the
  # system provides it.
  mkdir -p "$root/var/run/distnoted" && chmod 1777 "$root/var/run/distnoted"
  # The same for the registry of running applications (a folder per user
  # inside), which the quit of "tell application ... to quit" reads.
  mkdir -p "$root/var/run/applications" && chmod 1777 "$root/var/run/applications"
  printf '%s' "$conf" >"$support/agent.conf"
  # The data cipher's key set of the run, when given (root's, read by all).
  [ -z "${QS_DATA_KEY:-}" ] || qs_key_file "$support/datakey" "$QS_DATA_KEY" 0644 || return 1
  # The posture service logs its info lines to keeperd's output;
  # QS_RUN_LOG_LEVEL (debug, info, warn, error) sets that level and the same
  # for the agent service and the agent plug-in, to their outputs.
  qs_log_config "$support/macsentrelbackend_log.xml" "${QS_RUN_LOG_LEVEL:-info}"
  if [ -n "${QS_RUN_LOG_LEVEL:-}" ]; then
    qs_log_config "$support/macagent_sentrel_service_log.xml" "$QS_RUN_LOG_LEVEL"
    qs_log_config "$support/macsentrelplugin_log.xml" "$QS_RUN_LOG_LEVEL"
  fi
  # As the posture service writes it: the plug-in reads it as the console user.
  chmod 0644 "$support/agent.conf"
  install -m 0644 "$QS_BUILD/SentrelBackendServer/libQuillgateSentrelservice.so" "$bundle/libQuillgateSentrelservice.dylib"
  install -m 0644 "$QS_BUILD/SentrelBackendServer/libQuillgateSentrelservice.so.sig" "$bundle/libQuillgateSentrelservice.dylib.sig"
  install -m 0755 "$QS_BUILD/MacAgentHelper/QuillgateAgentHelper" "$bundle/QuillgateAgentHelper"
  install -m 0644 "$QS_BUILD/MacAgentHelper/QuillgateAgentHelper.sig" "$bundle/QuillgateAgentHelper.sig"
  rm -rf "$bundle/InstallerHelper.app"
  cp -R "$QS_BUILD/keeperd/InstallerHelper.app" "$QS_BUILD/keeperd/InstallerHelper.app.sig" "$bundle/"
  local f
  for f in "$QS_BUILD"/platform/AntiMalwareSDK/*.dylib "$QS_BUILD"/platform/AntiMalwareSDK/*.dylib.sig; do
    install -m 0644 "$f" "$support/"
  done
  # The menu-bar application as the package installs it beside the bundle:
  # the posture service reads its texts from it at start.
  [ ! -d "$QS_BUILD/Applications/MacSentrel.app" ] || qs_install_app || return 1
  qs_sdk_fixture '{"products": [{"signature": 1001, "sig_name": "Demo Anti-Virus", "product": {"id": 1, "name": "Demo Anti-Virus"}, "vendor": {"id": 1, "name": "Demo"}, "categories": [5], "version": "1.0", "running": true, "enabled": true, "definitions_recent": true, "rtp": {"enabled": true, "details": {"antivirus": true, "antispyware": true}}}], "os": {"name": "Debian GNU/Linux", "version": "12", "architecture": "x86_64", "service_pack": "none", "os_type": 3, "os_id": 1, "details": {"computer_type": "desktop", "os_language": "en"}}, "host": {"is_virtual": false}}'
}

# The menu-bar application as the package installs it, where a relaunch opens
# it: "<root>/Applications/Korvel Networks/Quillgate Sentrel.app", its program
# named as the bundle ($QS_APP_PROGRAM). The agent bundle is the build's with
# the posture-service library and the helpers qs_make_root put into it, so the
# assembled folder is signed again with the build's application identity, as
# the package build does.
qs_install_app() {
  local app="$QS_WORK/root/Applications/Korvel Networks/Quillgate Sentrel.app"
  local built="$QS_BUILD/Applications/MacSentrel.app/Contents"
  local bundle="$app/Contents/PlugIns/Sentrel.bundle"
  mkdir -p "$app/Contents/MacOS" "$bundle" || return 1
  cp -R "$built/Resources" "$app/Contents/" &&
    install -m 0755 "$built/MacOS/MacSentrel" "$app/Contents/MacOS/Quillgate Sentrel" &&
    install -m 0644 "$built/MacOS/MacSentrel.sig" "$app/Contents/MacOS/Quillgate Sentrel.sig" &&
    cp -R "$built/PlugIns/Sentrel.bundle/." "$bundle/" || return 1
  rm -f "$bundle.sig"
  "$QS_BUILD/platform/tools/qs-sign" --cert "$QS_BUILD/signing/application.pem" \
    --key "$QS_BUILD/signing/application.key" "$bundle" >/dev/null || return 1
  QS_APP_PROGRAM="$app/Contents/MacOS/Quillgate Sentrel"
}

# The process ids of the user's processes that run the installed application.
qs_app_pids() {
  local pid
  for pid in $(pgrep -u "$1" 2>/dev/null); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$QS_APP_PROGRAM" ] || echo "$pid"
  done
}

# A key file: the hex digits and a line end, made closed, then the mode given.
qs_key_file() {
  mkdir -p "$(dirname "$1")" && (umask 077 && printf '%s\n' "$2" >"$1") && chmod "$3" "$1"
}

# A logging configuration: the lines from the level up to the program's
# output, and to the log file when one is given.
qs_log_config() {
  local file_appender="" file_ref=""
  if [ -n "${3:-}" ]; then
    file_appender="<appender name=\"file\" class=\"org.apache.log4j.FileAppender\"><param name=\"File\" value=\"$3\"/>
    <layout class=\"org.apache.log4j.PatternLayout\"><param name=\"ConversionPattern\" value=\"%d{yyyy-MM-dd HH:mm:ss.SSS} %-5p %c - %m%n\"/></layout></appender>"
    file_ref='<appender-ref ref="file"/>'
  fi
  cat >"$1" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="out" class="org.apache.log4j.ConsoleAppender">
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%d{yyyy-MM-dd HH:mm:ss.SSS} %-5p %c - %m%n"/></layout>
  </appender>
  $file_appender
  <root><priority value="$2"/><appender-ref ref="out"/>$file_ref</root>
</log4j:configuration>
XML
}

# Writes the SDK stand-in's fixture document, with its journal file added;
# replaced whole, so that a stand-in that reads it while the system runs never
# sees half of it.
qs_sdk_fixture() {
  local support="$QS_WORK/root/Library/Application Support/QuillgateSentrel"
  python3 -c 'import json,sys; d=json.loads(sys.argv[1]); d["journalFile"]=sys.argv[2]; print(json.dumps(d))' \
    "$1" "$QS_WORK/sdk-journal.log" >"$support/waapi-fixture.json.new" &&
    mv -f "$support/waapi-fixture.json.new" "$support/waapi-fixture.json"
}

# The namespace: lo up, the veth pair inside it (nothing on the machine's own
# interfaces), loopback reachable from the interface's address.
qs_make_netns() {
  ip netns add "$QS_NETNS" || return 1
  qs_in_ns ip link set lo up &&
    qs_in_ns sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.lo.route_localnet=1 &&
    qs_in_ns ip link add "$QS_IF" type veth peer name "$QS_IF_PEER" &&
    qs_in_ns sysctl -qw "net.ipv4.conf.$QS_IF.route_localnet=1" &&
    qs_in_ns ip addr add "$QS_IF_ADDRESS/24" dev "$QS_IF" &&
    qs_in_ns ip link set "$QS_IF_PEER" up
}

qs_link() { qs_in_ns ip link set "$QS_IF" "$1"; }

# True when something listens on the TCP port in the namespace.
qs_port_busy() { qs_in_ns ss -Hltn "sport = :$1" | grep -q .; }

qs_start_fixture() {
  qs_spawn policyserver "$QS_BUILD/testsupport/policyserver/qs-policyserver" "$1" "$QS_WORK/journal.jsonl" \
    --ca "$QS_WORK/policyserver-ca.pem"
  qs_wait_for "$QS_WORK/policyserver.log" "ready $QS_SERVER_ADDRESS" 60
}

# Waits (60 s) until the process listens on the port; 1 when it ends first.
qs_wait_listening() {
  local port=$1 pid=$2
  local end=$((SECONDS + 60))
  until qs_port_busy "$port"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
}

qs_start_keeperd() {
  local name=${1:-keeperd}
  qs_spawn "$name" "$QS_BUILD/keeperd/keeperd"
  local var="QS_PID_${name//-/_}"
  qs_wait_listening 25427 "${!var}"
}

qs_start_agent() {
  qs_spawn agent "$QS_BUILD/SentrelAgentService/QuillgateSentrelAgentService"
  qs_wait_listening 25428 "$QS_PID_agent"
}

qs_start_watcher() {
  qs_spawn watcher "$QS_BUILD/testsupport/system/qs-agentwatch"
}

# The signal to the process group that qs_spawn made, or to the process.
qs_signal_group() { kill "-$1" -- "-$2" 2>/dev/null || kill "-$1" "$2" 2>/dev/null; }

# Waits for the process until the time (of SECONDS), then kills its group.
qs_reap() {
  local pid=$1 end=$2
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# Stops the process and its group (SIGTERM, SIGKILL after 10 s) and forgets it.
qs_stop() {
  local var="QS_PID_${1//-/_}"
  local pid=${!var:-}
  [ -n "$pid" ] || return 0
  qs_signal_group TERM "$pid"
  qs_reap "$pid" $((SECONDS + 10))
  local -a kept=()
  local p
  for p in "${QS_PIDS[@]}"; do
    [ "$p" = "$pid" ] || kept+=("$p")
  done
  QS_PIDS=("${kept[@]}")
  unset "QS_PID_NAME[$pid]"
  eval "$var="
}

# The order of the stop: 1 the agent side's clients and front ends (and the
# processes without a name), 2 the agent service, 3 the root daemons, 4 the
# fixtures, each part while the parts it talks to still run.
qs_stop_tier() {
  case $1 in
  policyserver* | gateway* | neagent* | logind | powerbus) echo 4 ;;
  keeperd* | vpnkeeperd*) echo 3 ;;
  agent) echo 2 ;;
  *) echo 1 ;;
  esac
}

# Stops every process in the order of qs_stop_tier, each part together
# (SIGTERM, SIGKILL when it has not ended in time: 10 s, the agent service
# its shutdown limit and 5 s more), removes the namespace and the throw-away
# accounts.
qs_teardown() {
  local pid tier end
  local -a part
  for tier in 1 2 3 4; do
    part=()
    for pid in "${QS_PIDS[@]}"; do
      [ "$(qs_stop_tier "${QS_PID_NAME[$pid]:-}")" != "$tier" ] || part+=("$pid")
    done
    [ "${#part[@]}" -gt 0 ] || continue
    for pid in "${part[@]}"; do
      qs_signal_group TERM "$pid"
    done
    end=$((SECONDS + 10))
    [ "$tier" != 2 ] || end=$((SECONDS + ${QS_SERVICE_SHUTDOWN_LIMIT_SECS:-30} + 5))
    for pid in "${part[@]}"; do
      qs_reap "$pid" "$end"
    done
  done
  QS_PIDS=()
  QS_PID_NAME=()
  if ip netns pids "$QS_NETNS" >/dev/null 2>&1; then
    for pid in $(ip netns pids "$QS_NETNS"); do
      kill -KILL "$pid" 2>/dev/null
    done
    ip netns del "$QS_NETNS" 2>/dev/null
  fi
  local user
  for user in "${QS_USERS[@]}"; do
    qs_remove_user "$user"
  done
  QS_USERS=()
}

qs_install_traps() {
  trap 'qs_teardown' EXIT
  trap 'qs_say "Stopping ..."; exit 130' INT
  trap 'exit 143' TERM
}

# The VPN client's peers.
# shellcheck source=qs-vpn.sh
source "$(dirname "${BASH_SOURCE[0]}")/qs-vpn.sh"
