#!/usr/bin/env bash
# Checks a CTest run against the list of tests it must hold, so that a run
# that lost tests (a dependency missing at configure time, a test no longer
# registered, a filter gone wrong) fails like a run with a failing test:
#   scripts/check-test-run.sh RUN JUNIT          check
#   scripts/check-test-run.sh --write RUN JUNIT  rewrite the list from a run
# RUN names the list tests/runs/RUN.txt (linux-default, linux-asan, linux-tsan,
# windows, windows-hid); JUNIT is the file of `ctest --output-junit`.
# Every listed test must have run, no test may run unlisted, and no test may be
# skipped unless the list marks it "skip" (with the reason after a #).
# VELMOR_WRITE_TEST_LISTS=1 makes every check a --write (to renew all the lists
# with one run of scripts/test.sh or scripts/wine-test.sh).
set -euo pipefail
write=0
[ "${VELMOR_WRITE_TEST_LISTS:-}" != 1 ] || write=1
if [ "${1:-}" = --write ]; then
  write=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: scripts/check-test-run.sh [--write] RUN JUNIT" >&2
  exit 2
fi
run=$1
junit=$2
list="$(dirname "$0")/../tests/runs/$run.txt"

python3 - "$write" "$run" "$junit" "$list" <<'PY'
import os
import sys
import xml.etree.ElementTree as ET

write, run, junit, path = sys.argv[1] == "1", sys.argv[2], sys.argv[3], sys.argv[4]

ran = {}
for case in ET.parse(junit).getroot().iter("testcase"):
    skipped = case.find("skipped") is not None or case.get("status") in ("notrun", "disabled")
    # A parameterised GoogleTest case's name carries "  # GetParam() = ..." (here a path
    # of the checkout): the list keeps the name alone.
    ran[case.get("name").split("#", 1)[0].strip()] = "skip" if skipped else "run"

if write:
    old = {}
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            words = line.split("#", 1)[0].split()
            if words:
                old[words[0]] = line.rstrip("\n")
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"# The tests the {run} run must hold, one a line; \"skip\" after a name marks an\n"
                  "# expected skip, with its reason after a #. Rewrite with\n"
                  "# scripts/check-test-run.sh --write after adding or removing a test.\n")
        for name in sorted(ran):
            keep = old.get(name)
            if ran[name] == "skip":
                out.write((keep if keep and " skip" in keep else f"{name} skip  # why?") + "\n")
            else:
                out.write(name + "\n")
    print(f"check-test-run: wrote {len(ran)} tests to {path}")
    sys.exit(0)

expected = {}
for line in open(path, encoding="utf-8"):
    words = line.split("#", 1)[0].split()
    if words:
        expected[words[0]] = "skip" if words[1:2] == ["skip"] else "run"

problems = []
for name, how in sorted(expected.items()):
    if name not in ran:
        problems.append(f"missing: {name} did not run")
    elif ran[name] == "skip" and how != "skip":
        problems.append(f"skipped: {name}")
for name in sorted(set(ran) - set(expected)):
    problems.append(f"not listed: {name} (add it to {os.path.relpath(path)})")
for p in problems:
    print(p)
if problems:
    print(f"check-test-run: {run}: {len(problems)} problem(s) with {len(ran)} tests run, "
          f"{len(expected)} listed", file=sys.stderr)
    sys.exit(1)
print(f"check-test-run: {run}: all {len(expected)} listed tests ran")
PY
