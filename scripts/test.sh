#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test.
#   scripts/test.sh            the default build (RelWithDebInfo)
#   scripts/test.sh asan|tsan  the same under a sanitizer preset
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
junit="$PWD/build/$preset/ctest-junit.xml"
ctest --preset "$preset" -j "$(nproc)" --output-junit "$junit"
bash scripts/check-test-run.sh "linux-$preset" "$junit"
