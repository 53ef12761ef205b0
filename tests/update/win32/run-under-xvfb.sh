#!/bin/sh
# Runs a Windows program under Wine on an X display of its own (Xvfb, 24-bit
# colour so that pictures show exactly), in a Wine prefix of its own whose
# server ends with it:  run-under-xvfb.sh WINE PREFIX PROGRAM [ARGS...]
# With VELMOR_DPI set, the prefix's DPI (LogPixels, which Wine's programs
# read at start) is set to it first.
# No window is left to a window manager (there is none on Xvfb): Wine would
# otherwise wait 2 s for one each time it hides a dialog with a frame.
set -eu
wine=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  wine=$1; shift
  status=0
  "$wine" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1 ||
    status=$?
  if [ "$status" -eq 0 ] && [ -n "${VELMOR_DPI:-}" ]; then
    "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD \
      /d "$VELMOR_DPI" /f >/dev/null 2>&1 || status=$?
  fi
  [ "$status" -ne 0 ] || "$wine" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  exit $status' sh "$wine" "$@"
