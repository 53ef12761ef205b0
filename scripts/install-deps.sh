#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages, and any
# further packages named on the command line (scripts/package.sh adds its own).
# Quick when everything is already there: apt-get only runs for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libudev-dev udev libblkid-dev libmount-dev
  umockdev libumockdev-dev
  libsystemd-dev dbus python3-dbusmock
  zlib1g-dev e2fsprogs
  nlohmann-json3-dev libcli11-dev
  help2man man-db bash-completion
  locales
  fonts-wqy-microhei  # a CJK font: the Japanese and Chinese windows are tested drawn
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
