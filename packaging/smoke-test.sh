#!/bin/sh
# Checks an installed velmor-tools package: every program runs, the installed
# tools read images made by the installed image makers, and the files a desktop
# needs are in place. Needs no display and no receiver.
#   sh packaging/smoke-test.sh      (after apt-get install ./velmor-tools_*.deb)
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

fail() {
    echo "smoke test: $*" >&2
    exit 1
}
step() { echo "-- $*"; }

for program in velmor-update velmor-update-cli Tarnwick velmor-make-firmware-image \
    velmor-make-gamepad-image; do
    step "$program --help"
    path=$(command -v "$program") || fail "$program is not on PATH"
    [ "${path%/*}" = /usr/bin ] || fail "$program is at $path, not in /usr/bin"
    "$program" --help >"$work/help" || fail "$program --help failed"
    [ -s "$work/help" ] || fail "$program --help printed nothing"
done

step "no program under a short, generic name"
for short in update update-cli make-firmware-image make-gamepad-image; do
    [ ! -e "/usr/bin/$short" ] || fail "/usr/bin/$short is installed (velmor-$short is its name)"
done

step "velmor-update-cli info on a made receiver image"
velmor-make-firmware-image --section 0x4000:8192 --section 0x80000:4000 --image-version 1.07 \
    "$work/receiver.dat"
# No pipe: sh has no pipefail, and the program's own exit status must count.
velmor-update-cli info "$work/receiver.dat" >"$work/info" || fail "velmor-update-cli info failed ($?)"
cat "$work/info"
grep -q "1\.07" "$work/info" || fail "velmor-update-cli info does not show the image's version 1.07"
velmor-update-cli --json info "$work/receiver.dat" >"$work/info.json"
grep -q '"would_send": true' "$work/info.json" || fail "velmor-update-cli --json info: $(cat "$work/info.json")"

step "Tarnwick --check on a valid and an invalid gamepad image"
velmor-make-gamepad-image --image-version 1.05 "$work/pad.dat"
Tarnwick --check "$work/pad.dat" || fail "Tarnwick --check rejects a valid image"
velmor-make-gamepad-image --invalid marker-a "$work/bad.dat"
status=0
Tarnwick --check "$work/bad.dat" || status=$?
[ "$status" -eq 2 ] || fail "Tarnwick --check gave $status for an invalid image, not 2"

step "files for the desktop and for udev"
files=$(dpkg -L velmor-tools)
for wanted in \
    /rules.d/70-velmor-receiver.rules \
    /usr/share/applications/velmor-update.desktop \
    /usr/share/applications/Tarnwick.desktop \
    /usr/share/metainfo/com.harlune.velmor.update.metainfo.xml \
    /usr/share/metainfo/com.harlune.velmor.tarnwick.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/velmor-update.svg \
    /usr/share/icons/hicolor/scalable/apps/tarnwick.svg \
    /usr/share/bash-completion/completions/velmor-update-cli \
    /usr/share/bash-completion/completions/Tarnwick; do
    echo "$files" | grep -q -- "$wanted\$" || fail "the package lacks $wanted"
done
for size in 16 24 32 48 64 128 256; do
    for icon in velmor-update tarnwick; do
        [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
            fail "no ${size}px icon $icon"
    done
done
rule=$(echo "$files" | grep '/rules.d/70-velmor-receiver.rules$')
[ -f "$rule" ] || fail "the udev rule is not installed"
case "$rule" in
    /lib/udev/rules.d/* | /usr/lib/udev/rules.d/*) ;;
    *) fail "the udev rule is at $rule, where udev does not read packaged rules" ;;
esac

step "manual pages"
for page in velmor-update velmor-update-cli Tarnwick velmor-make-firmware-image \
    velmor-make-gamepad-image; do
    file=/usr/share/man/man1/$page.1.gz
    echo "$files" | grep -q -- "$file\$" || fail "the package lacks $file"
    # Containers may leave out /usr/share/man when unpacking; render what is there.
    if [ -f "$file" ]; then
        MANWIDTH=80 man -l "$file" >"$work/page" 2>"$work/man-errors" || fail "man -l $file failed"
        grep -q "^NAME" "$work/page" || fail "$file has no NAME section"
        [ ! -s "$work/man-errors" ] || { cat "$work/man-errors" >&2; fail "man warns about $file"; }
    fi
done

echo "smoke test passed"
