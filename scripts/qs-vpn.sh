# The VPN client's peers in the whole system's namespace, as a library for
# bash; scripts/qs-system.sh sources it. Every process goes through qs_spawn,
# so qs_teardown stops it with the rest.
#
#   qs_vpn_make_root              vpnkeeperd, the VPN agent stand-in, the
#                                 captive-network settings and the VPN key file
#                                 (of QS_VPN_KEY, a throw-away key set when it
#                                 is not set) in the scratch root
#   qs_start_vpnkeeperd           vpnkeeperd, the only writer of the VPN configurations
#   qs_start_gateway <scenario>   fake gateway on 127.0.0.3:443 (and on the
#                                 scenario's internal address while a VPN
#                                 configuration is connected), captive probe
#                                 on 127.0.0.4:80
#   qs_start_vpn_agent <script>   VPN agent stand-in with the scriptable tunnel plug-in
#   qs_start_componenthost [--console] <bundle folder...>
#                                 the component host with those signed bundles
#                                 (and their .sig) in its PlugIns; a bare name
#                                 (taviovpn.bundle) is one the build assembled
#                                 in the host. --console: its text front end,
#                                 commands through qs_host_say
#   qs_host_say <line>            a command or answer for the host's console
#   qs_wait_host <text> <seconds> waits for the host's console line "console: <text>"
#   qs_host_mark                  the number of lines the host has printed
#   qs_wait_host_after <mark> <regex> <seconds>  waits for a console line after
#                                 the mark that matches the extended regex
#   qs_host_vpn_login <scenario> <authentication profile> <controllers>
#                                 answers the host's login view with the gateway
#                                 and the scenario's user and password (through
#                                 the FIFO only), chooses the profile in both
#                                 lists and waits for one configuration per
#                                 controller
#   qs_host_vpn_connect           waits for the untrusted network, presses
#                                 Connect and waits for "VPN Connected"
#                                 (both: $QS_HOST_STEP names the step that did
#                                 not happen; announced through step() when the
#                                 caller has one)
#   qs_vpn_spawn <name> <command...>  qs_spawn with the VPN client's environment
#   qs_vpn_password <scenario>    the password of a gateway scenario
#   qs_vpn_user <scenario>        the user name of a gateway scenario
#   qs_vpn_start_driver <name> <scenario> [--watch | --connect-then-watch | --collect-logs] [--timed]
#                                 the signed driver of the VPN client as user
#                                 "vpnuser" with profile "staff" and two controllers
#   qs_vpn_driver_wait <name> <text> <seconds>  waits for the driver's line;
#                                 1 when it fails, ends or the time passes
#                                 ($QS_VPN_DRIVER_FAILED: the step it failed at)
#   qs_vpn_store_profile <scenario> <seconds>  the driver downloads the
#                                 gateway's profile and vpnkeeperd makes the
#                                 configurations, then the driver is stopped:
#                                 the client that starts next finds them stored
#   qs_vpn_fresh_peers <scenario> <script>  the gateway and the VPN agent
#                                 stand-in restarted with these, no VPN
#                                 configuration and a new home (no profiles)
#
# Files: $QS_WORK/gateway-ca.pem (the gateway's root), $QS_WORK/vpn-anchors.pem
# (the anchors of the VPN client: the policy server's and the gateway's).

QS_GATEWAY_ADDRESS=127.0.0.3
QS_GATEWAY_PORT=443
QS_CAPTIVE_ADDRESS=127.0.0.4
QS_CAPTIVE_PORT=80

QS_VPNKEEPERD_PATH="/Library/PrivilegedHelperTools/VPNkeeperd.app/Contents/MacOS/vpnkeeperd"
QS_VPN_AGENT_PATH="/usr/libexec/neagent"

# qs_spawn with the VPN client's settings after the system's: the tunnel
# plug-in in the VPN agent stand-in, and the gateway's root trusted.
qs_vpn_spawn() {
  local name=$1
  shift
  qs_spawn "$name" env QS_VPN_TUNNEL_PLUGIN_HOST=agent QS_TRUST_ANCHORS_FILE="$QS_WORK/vpn-anchors.pem" "$@"
}

# A signed program copied to its place below the root, with its signature.
qs_vpn_install() {
  local from=$1 to="$QS_WORK/root$2"
  mkdir -p "$(dirname "$to")"
  install -m 0755 "$from" "$to"
  install -m 0644 "$from.sig" "$to.sig"
}

qs_vpn_make_root() {
  local root="$QS_WORK/root"
  qs_vpn_install "$QS_BUILD/VPNkeeperd/VPNkeeperd.app/Contents/MacOS/vpnkeeperd" "$QS_VPNKEEPERD_PATH" || return 1
  local resources="$root/Library/PrivilegedHelperTools/VPNkeeperd.app/Contents/Resources"
  mkdir -p "$resources"
  install -m 0644 "$QS_BUILD/VPNkeeperd/VPNkeeperd.app/Contents/Resources/tavio_service_log.xml" "$resources/" || return 1
  qs_vpn_install "$QS_BUILD/testsupport/neagent" "$QS_VPN_AGENT_PATH" || return 1
  # The string cipher's key set of the run: the VPN client stores no secret
  # under the development key set.
  [ -n "${QS_VPN_KEY:-}" ] || QS_VPN_KEY=$(openssl rand -hex 24) || return 1
  qs_key_file "$root/Library/Application Support/Quillgate Sentrel/vpnkey" "$QS_VPN_KEY" 0600 || return 1
  # The system's captive-network settings name the plain HTTP probe.
  local captive="$root/Library/Preferences/SystemConfiguration/CaptiveNetworkSupport"
  mkdir -p "$captive"
  cat >"$captive/Settings.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>ProbeParameters</key><dict>
<key>ProbeURL</key><string>http://$QS_CAPTIVE_ADDRESS:$QS_CAPTIVE_PORT/hotspot-detect.html</string>
<key>UserAgent</key><string>wispr</string>
</dict></dict></plist>
PLIST
}

qs_vpn_scenario_field() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"
}
qs_vpn_password() { qs_vpn_scenario_field "$1" password; }
qs_vpn_user() { qs_vpn_scenario_field "$1" userName; }

qs_vpn_start_driver() {
  local name=$1 scenario=$2
  shift 2
  local password
  password=$(qs_vpn_password "$scenario") || return 1
  qs_vpn_spawn "$name" env "QS_VPN_PASSWORD=$password" \
    "$QS_BUILD/testsupport/system/qs-vpndriver" "$QS_GATEWAY_ADDRESS" vpnuser - staff 2 "$@"
}

qs_vpn_driver_wait() {
  local name=$1 text=$2 limit=$3
  local log="$QS_WORK/$name.log" pid_var="QS_PID_${1//-/_}"
  local end=$((SECONDS + limit))
  QS_VPN_DRIVER_FAILED=
  until grep -qF -- "$text" "$log" 2>/dev/null; do
    if grep -q "^FAILED at step: " "$log" 2>/dev/null || ! kill -0 "${!pid_var}" 2>/dev/null ||
      [ "$SECONDS" -ge "$end" ]; then
      # The line may have come just before the driver ended.
      ! grep -qF -- "$text" "$log" 2>/dev/null || return 0
      QS_VPN_DRIVER_FAILED=$(grep "^FAILED at step: " "$log" 2>/dev/null | head -n 1 | sed 's/^FAILED at step: //')
      return 1
    fi
    sleep 0.1
  done
}

qs_vpn_store_profile() {
  qs_vpn_start_driver vpnstore "$1" --watch
  qs_vpn_driver_wait vpnstore "watching" "$2" || return 1
  qs_stop vpnstore
}

qs_vpn_fresh_peers() {
  local name
  for name in gateway neagent; do
    qs_stop "$name"
  done
  rm -f "$QS_WORK/root/Library/Preferences/SystemConfiguration/vpnconfigurations.json"
  # The user's files lie below the root folder at the home folder's path.
  rm -rf "$QS_WORK/root/var/run/pasteboard" "$QS_WORK/root/home" && mkdir -p "$QS_WORK/root/home"
  qs_start_gateway "$1" && qs_start_vpn_agent "$2"
}

qs_start_vpnkeeperd() {
  qs_vpn_spawn vpnkeeperd "$QS_WORK/root$QS_VPNKEEPERD_PATH"
  qs_wait_for "$QS_WORK/vpnkeeperd.log" "Registered service successfully" 60
}

qs_start_gateway() {
  qs_spawn gateway "$QS_BUILD/testsupport/qs-fakegateway" "$1" \
    --listen "$QS_GATEWAY_ADDRESS:$QS_GATEWAY_PORT" --ca "$QS_WORK/gateway-ca.pem" \
    --captive "$QS_CAPTIVE_ADDRESS:$QS_CAPTIVE_PORT" \
    --vpn-state "$QS_WORK/root/Library/Preferences/SystemConfiguration/vpnconfigurations.json"
  qs_wait_for "$QS_WORK/gateway.log" "ready $QS_GATEWAY_ADDRESS:$QS_GATEWAY_PORT" 60 || return 1
  cat "$QS_WORK/gateway-ca.pem" >"$QS_WORK/vpn-anchors.pem"
  [ ! -f "$QS_WORK/policyserver-ca.pem" ] || cat "$QS_WORK/policyserver-ca.pem" >>"$QS_WORK/vpn-anchors.pem"
}

qs_start_vpn_agent() {
  install -m 0644 "$1" "$QS_WORK/vpn-plugin.json"
  qs_vpn_spawn neagent "$QS_WORK/root$QS_VPN_AGENT_PATH" "$QS_WORK/vpn-plugin.json"
  qs_wait_for "$QS_WORK/neagent.log" "ready" 60
}

# The component host in $QS_WORK/ComponentHost.app with copies of the signed
# bundle folders given, and no other (beside the tunnel plug-in's information
# file); a bare name is a bundle of the build's
# host (the VPN client's taviovpn.bundle). Waits until it has loaded them
# ("ready"). With --console its standard input is the FIFO
# $QS_WORK/componenthost.in, which this shell holds open (descriptor
# $QS_HOST_IN) so the host never reads an end.
qs_start_componenthost() {
  local built="$QS_BUILD/Applications/ComponentHost.app" app="$QS_WORK/ComponentHost.app" bundle
  local -a names=() options=()
  local input=/dev/null
  while [ $# -gt 0 ]; do
    case $1 in
      --console)
        options+=(--console)
        input="$QS_WORK/componenthost.in"
        rm -f "$input"
        mkfifo -m 0600 "$input" || return 1
        exec {QS_HOST_IN}<>"$input"
        shift
        ;;
      *) break ;;
    esac
  done
  rm -rf "$app"
  cp -R "$built" "$app" || return 1
  rm -rf "$app/Contents/PlugIns"
  mkdir -p "$app/Contents/PlugIns"
  # The tunnel plug-in's information file stays: the client reads its version.
  cp -R "$built/Contents/PlugIns/knvpnplugin.vpnplugin" "$app/Contents/PlugIns/" || return 1
  for bundle in "$@"; do
    case $bundle in
      */*) ;;
      *) bundle="$built/Contents/PlugIns/$bundle" ;;
    esac
    cp -R "$bundle" "$bundle.sig" "$app/Contents/PlugIns/" || return 1
    names+=("$(basename "$bundle")")
  done
  QS_SPAWN_INPUT=$input qs_vpn_spawn componenthost "$app/Contents/MacOS/qs-componenthost" \
    "${options[@]}" "${names[@]}"
  qs_wait_for "$QS_WORK/componenthost.log" "ready" 60
}

qs_host_say() { printf '%s\n' "$1" >&"$QS_HOST_IN"; }

qs_wait_host() { qs_wait_for "$QS_WORK/componenthost.log" "console: $1" "${2:-60}"; }

qs_host_mark() { wc -l <"$QS_WORK/componenthost.log"; }

qs_wait_host_after() {
  local mark=$1 pattern=$2 end=$((SECONDS + $3))
  until tail -n "+$((mark + 1))" "$QS_WORK/componenthost.log" | grep -qE -- "^console: $pattern"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

qs_host_step() {
  QS_HOST_STEP=$1
  ! declare -F step >/dev/null || step "$1"
}

# The number of VPN configurations in vpnkeeperd's store.
qs_vpn_configurations() {
  python3 - "$QS_WORK/root/Library/Preferences/SystemConfiguration/vpnconfigurations.json" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    d = []
print(len(d.get("configurations", d)) if isinstance(d, dict) else len(d))
PY
}

# A list of authentication profiles shown in a window or sheet of the host.
QS_HOST_LIST='panel [0-9]+: .*\[1 [^]|]* \| 2 [^]]*\] - OK'

qs_host_vpn_login() {
  local scenario=$1 choice=$2 controllers=$3 mark user round end
  user=$(qs_vpn_user "$scenario") || return 1
  qs_host_step "the login view asks for the gateway"
  qs_wait_host "Server:" 60 || return 1
  qs_host_say "$QS_GATEWAY_ADDRESS"
  qs_host_step "the login view asks for the user name"
  qs_wait_host "Username:" 10 || return 1
  qs_host_say "$user"
  qs_host_step "the login view asks for the password"
  qs_wait_host "Password: (not shown)" 10 || return 1
  mark=$(qs_host_mark)
  qs_vpn_password "$scenario" >&"$QS_HOST_IN"
  for round in "the gateway's authentication profiles are listed" \
    "the downloaded profile's authentication profiles are listed"; do
    qs_host_step "$round"
    qs_wait_host_after "$mark" "$QS_HOST_LIST" 60 || return 1
    mark=$(qs_host_mark)
    qs_host_say "choose $choice"
    qs_host_say "press OK"
    qs_host_step "the list is answered with $choice"
    qs_wait_host_after "$mark" "panel [0-9]+: \(gone\)" 30 || return 1
    ! tail -n "+$((mark + 1))" "$QS_WORK/componenthost.log" | grep -q "^console: not available now" || return 1
    mark=$(qs_host_mark)
  done
  qs_host_step "vpnkeeperd creates one configuration per controller"
  end=$((SECONDS + 30))
  until [ "$(qs_vpn_configurations)" = "$controllers" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

qs_host_vpn_connect() {
  local mark
  qs_host_step "the network is detected as untrusted"
  qs_wait_host_after 0 "window[.0-9]* field: Detected Untrusted Network" 60 || return 1
  mark=$(qs_host_mark)
  qs_host_step "connect is pressed"
  qs_host_say "press Connect"
  qs_host_step "the view shows \"VPN Connected\""
  qs_wait_host_after "$mark" "window[.0-9]* field: VPN Connected" 60 || return 1
}
