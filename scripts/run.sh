#!/usr/bin/env bash
# The main job: build, then update the receiver with a demo firmware image.
# With no receiver plugged in, the update runs against the virtual receiver.
#   scripts/run.sh [IMAGE.dat]    (default: a freshly built two-section demo image)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target update-cli make-firmware-image >/dev/null

image="${1:-}"
if [ -z "$image" ]; then
  image=build/default/demo/demo-v1.07.dat
  mkdir -p "$(dirname "$image")"
  build/default/update/sim/make-firmware-image --section 0x4000:8192 --section 0x80000:4000 \
    --version 1.07 "$image"
fi
exec build/default/update/cli/update-cli --device auto --yes "$image"
