#!/usr/bin/env bash
# The 64-bit installer under Wine, in a prefix of its own: a silent install (/S)
# puts every program, the README, the licence notices and the Start-menu
# entries in place, an installed program runs, and the silent uninstaller
# takes all of it away again.
#   [WINE=<64-bit loader>] tests/packaging/windows/installer-under-wine.sh velmor-tools-<version>-win64.exe
# (scripts/wine-test.sh gives the mingw64 build's "wine", which starts the
# loader the way the tests do.)
set -euo pipefail
installer=$(realpath "$1")
wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d /tmp/velmor-installer-prefix.XXXXXX)
export WINEPREFIX
unset DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p >/dev/null 2>&1 </dev/null
"$wine" cmd /c exit >/dev/null 2>&1

fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to 60 s for a condition (the uninstaller goes on from a copy of
# itself after the first one returns).
wait_for() {
  for _ in $(seq 600); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

dir="$WINEPREFIX/drive_c/Program Files/Velmor tools"
programs="update.exe update-cli.exe Tarnwick.exe tarnwick-console.exe make-firmware-image.exe make-gamepad-image.exe"
links="Velmor Update.lnk|Tarnwick.lnk|Tarnwick (console).lnk|Velmor Update (console).lnk|Read me.lnk|Uninstall.lnk"

"$wine" "$installer" /S || fail "the installer exited with $?"
wait_for '[ -f "$dir/Uninstall.exe" ]' || fail "no Uninstall.exe in $dir"
for f in $programs README.txt licences/NOTICES.txt licences/gcc-runtime.txt \
         licences/mingw-w64-runtime.txt; do
  [ -f "$dir/$f" ] || fail "$f was not installed"
done
# All users' Start menu for an installation by an administrator, the user's own otherwise.
menu=$(find "$WINEPREFIX/drive_c" -type d -path "*/Start Menu/Programs/Velmor tools" | head -n1)
[ -n "$menu" ] || fail "no Start-menu folder \"Velmor tools\""
IFS='|' read -ra want <<<"$links"
for l in "${want[@]}"; do
  [ -f "$menu/$l" ] || fail "no Start-menu entry \"$l\" (found: $(ls "$menu" 2>/dev/null | tr '\n' ' '))"
done
# The console entries open a console with the program's help.
for pair in "Tarnwick (console).lnk|tarnwick-console.exe" "Velmor Update (console).lnk|update-cli.exe"; do
  lnk=${pair%%|*}
  args=$(strings -el "$menu/$lnk" | tr '\n' ' ')
  [[ "$args" == *"/k \"C:\\Program Files\\Velmor tools\\${pair#*|}\" --help"* ]] ||
    fail "$lnk does not open ${pair#*|} --help in a console: $args"
done
out=$("$wine" "C:\\Program Files\\Velmor tools\\update-cli.exe" --version) ||
  fail "the installed update-cli.exe did not run"
[[ "$out" == update-cli* ]] || fail "update-cli.exe --version said: $out"
out=$("$wine" "C:\\Program Files\\Velmor tools\\Tarnwick.exe" --version) ||
  fail "the installed Tarnwick.exe did not run"
[[ "$out" == Tarnwick* ]] || fail "Tarnwick.exe --version said: $out"

"$wine" "C:\\Program Files\\Velmor tools\\Uninstall.exe" /S || fail "the uninstaller exited with $?"
wait_for '[ ! -e "$dir" ] && [ ! -e "$menu" ]' ||
  fail "left behind: $(find "$dir" "$menu" 2>/dev/null | tr '\n' ' ')"
echo "installer: installed, ran and uninstalled under Wine"
