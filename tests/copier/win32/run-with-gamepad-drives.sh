#!/bin/sh
# Runs a Windows program under Wine on an X display of its own, in a Wine
# prefix of its own that has two removable drives, E: and F:, on the empty
# folders DRIVES/e and DRIVES/f, labelled LABEL_E and LABEL_F ("-": no label).
# Wine reads a drive's label once, when it starts: the program sees these.
#   run-with-gamepad-drives.sh WINE PREFIX DRIVES LABEL_E LABEL_F PROGRAM [ARGS...]
# With VELMOR_DPI set, the prefix's DPI (LogPixels) is set to it as well;
# VELMOR_SCREEN sets the display's size (1280x1024 unless told).
set -eu
wine=$1
prefix=$2
drives=$3
label_e=$4
label_f=$5
shift 5
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
for d in e f; do
  rm -rf "${drives:?}/$d"
  mkdir -p "$drives/$d"
done
[ "$label_e" = - ] || printf %s "$label_e" >"$drives/e/.windows-label"
[ "$label_f" = - ] || printf %s "$label_f" >"$drives/f/.windows-label"
exec xvfb-run -a -s "-screen 0 ${VELMOR_SCREEN:-1280x1024}x24" sh -c '
  wine=$1; prefix=$2; drives=$3; shift 3
  for d in e f; do
    "$wine" reg add "HKLM\\Software\\Wine\\Drives" /v "$d:" /t REG_SZ /d floppy /reg:64 /f >/dev/null
    ln -sfn "$drives/$d" "$prefix/dosdevices/$d:"
  done
  if [ -n "${VELMOR_DPI:-}" ]; then
    "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD \
      /d "$VELMOR_DPI" /f >/dev/null
  fi
  # Wine reads the drive types when it starts.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  status=0
  "$wine" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  exit $status' sh "$wine" "$prefix" "$drives" "$@"
