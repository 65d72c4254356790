#!/usr/bin/env bash
# Installs what is needed, builds every deliverable in Release and runs the
# root daemon keeperd, which checks the signature of the posture-service
# library, loads it and starts it on 127.0.0.1 (port QS_POSTURE_SERVICE_PORT,
# default 25427). Its files live under the root folder QS_ROOT_FOLDER
# (default: a scratch folder under build/), where the library is installed at
# its place in the agent's bundle with the build's signature. Stop it with
# Ctrl-C (or SIGTERM).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${QS_RUN_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

umask 022
export QS_ROOT_FOLDER=${QS_ROOT_FOLDER:-$PWD/$build/run-root}
mkdir -p "$QS_ROOT_FOLDER"
chmod go-w "$QS_ROOT_FOLDER"
# The daemon hosts the posture service in the agent's modes only.
conf="$QS_ROOT_FOLDER/Library/Application Support/QuillgateSentrel/agent.conf"
if [ ! -e "$conf" ]; then
  mkdir -p "$(dirname "$conf")"
  printf 'InstallVPNComponent=false\n' > "$conf"
fi
bundle="$QS_ROOT_FOLDER/Applications/Korvel Networks/Quillgate Sentrel.app/Contents/PlugIns/Sentrel.bundle/Contents/MacOS"
mkdir -p "$bundle"
install -m 0644 "$build/SentrelBackendServer/libQuillgateSentrelservice.so" "$bundle/libQuillgateSentrelservice.dylib"
install -m 0644 "$build/SentrelBackendServer/libQuillgateSentrelservice.so.sig" "$bundle/libQuillgateSentrelservice.dylib.sig"
# The per-user helper that the posture service starts as the console user.
install -m 0755 "$build/MacAgentHelper/QuillgateAgentHelper" "$bundle/QuillgateAgentHelper"
install -m 0644 "$build/MacAgentHelper/QuillgateAgentHelper.sig" "$bundle/QuillgateAgentHelper.sig"
# The installer application that an agent upgrade starts, with its signature.
rm -rf "$bundle/InstallerHelper.app"
cp -R "$build/keeperd/InstallerHelper.app" "$build/keeperd/InstallerHelper.app.sig" "$bundle/"
echo "Posture service: root folder $QS_ROOT_FOLDER, port ${QS_POSTURE_SERVICE_PORT:-25427}"
# In a session of its own, so that Ctrl-C reaches it as SIGTERM, its stop signal.
setsid "$build/keeperd/keeperd" &
daemon=$!
trap 'kill -TERM "$daemon" 2>/dev/null' INT TERM
wait "$daemon" || wait "$daemon"
