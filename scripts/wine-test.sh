#!/usr/bin/env bash
# The Windows side: builds the mingw32 and mingw64 presets (warnings are
# errors), makes the ZIP and the installer of each, runs the tests under Wine
# and installs and uninstalls the win64 installer there.
#
# Where this machine cannot run 32-bit programs at all (Wine's i386 loader
# fails with "Exec format error"), the same tests run from the mingw64 build
# instead and this script says so.
#
# The fake-receiver HID test needs wine_hid_host from a Linux build
# (build/default, built here if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install-windows-deps.sh

# --- the Linux helper that plays the receiver for Wine's HID bus
host=build/default/tests/update/windows/host/wine_hid_host
if [ ! -x "$host" ]; then
  [ -f build/default/CMakeCache.txt ] || cmake --preset default
  cmake --build build/default --target wine_hid_host -j "$(nproc)"
fi
host=$PWD/$host

stage_start=$SECONDS
stage() { # prints how long the stage before took
  echo "-- $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

# --- the 32-bit build and its bundles: the ZIP and the installer (which cannot
# run here: NSIS's 32-bit stub)
cmake --preset mingw32 -DVELMOR_WINE_HID_HOST="$host"
cmake --build --preset mingw32 -j "$(nproc)"
stage "mingw32 build"
(cd build/mingw32 && cpack -G "ZIP;NSIS")
ls -l build/mingw32/velmor-tools-*-win32.{zip,exe}
stage "win32 ZIP and installer"

# --- the 64-bit build: its bundles always; its tests where 32-bit programs
# cannot run
cmake --preset mingw64 -DVELMOR_WINE_HID_HOST="$host"
cmake --build --preset mingw64 -j "$(nproc)"
stage "mingw64 build"
(cd build/mingw64 && cpack -G "ZIP;NSIS")
ls -l build/mingw64/velmor-tools-*-win64.{zip,exe}
stage "win64 ZIP and installer"

# --- which build's tests can run here (each build's "wine" starts Wine the way
# its tests do: cmake/wine-fixed-layout.sh.in)
preset=mingw32
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "!! This machine cannot run 32-bit programs (no i386 execution): the tests run from"
  echo "!! the mingw64 build instead of mingw32. The mingw32 build above still had to compile."
  preset=mingw64
fi
wine=$PWD/build/$preset/wine

# --- one Wine server for all the tests of this run (each process start is
# then about a second). A waiting Windows process, started first, keeps Wine's
# services up for the whole run: they shut down whenever the last program
# ends, and a test starting meanwhile gets a second set without Wine's HID
# devices.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$PWD/build/$preset/wine-prefix
unset DISPLAY
mkdir -p "$WINEPREFIX"
keepalive=$(mktemp -u)
mkfifo "$keepalive"
cleanup() {
  exec 9>&- 2>/dev/null || true
  rm -f "$keepalive"
  WINEPREFIX=$PWD/build/$preset/wine-prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$PWD/build/$preset/wine-prefix wineserver -w 2>/dev/null || true
}
trap cleanup EXIT
wineserver -p >/dev/null 2>&1 </dev/null
"$wine" cmd /c "set /p x=" <"$keepalive" >/dev/null 2>&1 &
exec 9>"$keepalive"
"$wine" cmd /c exit >/dev/null 2>&1 # returns once the prefix is up

echo "== Windows tests under Wine ($preset)"
# (update.exe's window tests run on an X display and in a Wine prefix of their
# own: tests/update/win32/run-under-xvfb.sh.)
ctest --preset "$preset" -j "$(nproc)" -LE wine-hid \
  --output-junit "$PWD/build/$preset/ctest-junit.xml"
bash scripts/check-test-run.sh windows "$PWD/build/$preset/ctest-junit.xml"
echo "== the Win32 HID platform and update.exe's window against a fake hidraw receiver"
ctest --preset "$preset" -L wine-hid --output-junit "$PWD/build/$preset/ctest-junit-hid.xml"
bash scripts/check-test-run.sh windows-hid "$PWD/build/$preset/ctest-junit-hid.xml"

stage "Windows tests"

echo "== the win64 installer under Wine: silent install, Start menu, uninstall"
WINE=$PWD/build/mingw64/wine \
  bash tests/packaging/windows/installer-under-wine.sh build/mingw64/velmor-tools-*-win64.exe
stage "win64 installer test"

echo "Windows build and tests took $((SECONDS - start)) s"
