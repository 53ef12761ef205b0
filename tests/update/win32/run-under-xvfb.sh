#!/bin/sh
# Runs a Windows program under Wine on an X display of its own (Xvfb, 24-bit
# colour so that pictures show exactly), in a Wine prefix of its own whose
# server ends with it:  run-under-xvfb.sh WINE PREFIX PROGRAM [ARGS...]
set -eu
wine=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  wine=$1; shift
  status=0
  "$wine" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  exit $status' sh "$wine" "$@"
