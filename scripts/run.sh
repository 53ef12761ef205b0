#!/usr/bin/env bash
# The main job: build every program, then run a demo update of the receiver's
# firmware on the built-in virtual receiver (never on real hardware).
#   scripts/run.sh [IMAGE.dat]   (default: a freshly made two-section demo image)
# A relative IMAGE is taken from the folder you run this from.
set -euo pipefail

image="${1:-}"
if [ -n "$image" ]; then
  case "$image" in
    /*) ;;
    *) image="$PWD/$image" ;;
  esac
  if [ ! -f "$image" ]; then
    echo "run.sh: no such image: $image" >&2
    exit 2
  fi
fi
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }

step "Installing the Debian packages the build needs (nothing to do when they are there)"
bash scripts/install-deps.sh

step "Configuring build/default"
cmake --preset default

programs=(update-cli make-firmware-image make-gamepad-image)
if grep -q '^VELMOR_BUILD_GUI:BOOL=ON' build/default/CMakeCache.txt; then
  programs+=(update Tarnwick)
fi
step "Building the programs: ${programs[*]}"
cmake --build --preset default -j "$(nproc)" --target "${programs[@]}"

bin=build/default
if [ -z "$image" ]; then
  image=$bin/demo/demo-v1.07.dat
  mkdir -p "$(dirname "$image")"
  step "Making a demo firmware image: $image"
  "$bin/update/maker/make-firmware-image" --section 0x4000:8192 --section 0x80000:4000 \
    --image-version 1.07 "$image"
fi

step "Updating the virtual receiver with $image"
"$bin/update/cli/update-cli" flash --virtual --yes --allow-older --allow-reinstall "$image"

step "Done. The programs are in $bin:"
cat <<EOT
  $bin/update/app/update               the update window (try: --demo, no receiver needed)
  $bin/update/cli/update-cli           the same on a terminal (--help)
  $bin/copier/qt/Tarnwick              the gamepad image copier
  $bin/update/maker/make-firmware-image receiver images for update
  $bin/copier/maker/make-gamepad-image gamepad images for Tarnwick
EOT
