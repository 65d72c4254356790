#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev lld
  liblog4cxx-dev libapr1-dev libaprutil1-dev libexpat1-dev libxml2-dev libxml2-utils
  libboost-thread1.74-dev libboost-date-time1.74-dev libboost-chrono1.74-dev
  libboost-filesystem1.74-dev libboost-regex1.74-dev libboost-locale1.74-dev
  libboost-system1.74-dev libboost1.74-dev
  libace-dev libjsoncpp-dev libssl-dev openssl libcurl4-openssl-dev
  gsoap libgsoap-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 xxd sudo procps iproute2 file qpdf clang-format-14
  libsystemd-dev dbus-daemon
  bzip2 xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
