#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given number of seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

bash scripts/install-deps.sh
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "-- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "fuzz/corpus/$name" 2>&1 | tail -n 12
done

# The session property test, with more generated seeds than the normal run
# (the seed base is printed, so a failing case can be run again).
property=build/default/tests/update/session/test_session_property
if [ -x "$property" ]; then
  echo "-- test_session_property with $((seconds * 10)) more seeds"
  VELMOR_SESSION_SEEDS=$((seconds * 10)) "$property" --gtest_brief=1 2>&1 | grep -av "atlTrace" | tail -n 20
  test "${PIPESTATUS[0]}" -eq 0
fi
