#!/usr/bin/env bash
# Fails when CTest skipped a test that this platform is not expected to skip.
#   scripts/check-skips.sh linux|windows <ctest --output-junit file>
# A skip of a test whose dependency the install scripts provide is a breakage:
# such tests assert instead. Only the skips named here are expected.
set -euo pipefail
platform="$1"
junit="$2"

case "$platform" in
  linux)
    allowed=()
    ;;
  windows)
    allowed=(
      # It drives the program through a POSIX shell.
      copier_image_maker_test.GamepadImage.ProgramWritesACheckableFile
    )
    ;;
  *)
    echo "check-skips: unknown platform '$platform'" >&2
    exit 2
    ;;
esac

python3 - "$junit" "${allowed[@]}" <<'PY'
import sys
import xml.etree.ElementTree as ET

junit, allowed = sys.argv[1], set(sys.argv[2:])
skipped = [case.get("name") for case in ET.parse(junit).getroot().iter("testcase")
           if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled")]
unexpected = [name for name in skipped if name not in allowed]
for name in skipped:
    print(f"skipped: {name}" + ("" if name in allowed else "  <- not expected"))
if unexpected:
    print(f"check-skips: {len(unexpected)} unexpected skip(s)", file=sys.stderr)
    sys.exit(1)
PY
