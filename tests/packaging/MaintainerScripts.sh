#!/bin/sh
# MaintainerScripts.sh <postinst> <postrm>
# The package's scripts reload the udev rules and re-trigger hidraw exactly when
# udev runs (its control socket exists), and otherwise do nothing and succeed,
# as in a chroot or container. udev is played by a socket on a private /run and
# a udevadm that records its calls. The private /run needs a mount namespace:
# root's own, or an ordinary user's inside a user namespace (as root there);
# skips (exit 77) where neither can be had.
set -eu
postinst=$1
postrm=$2

if [ "${VELMOR_IN_PRIVATE_RUN:-}" != 1 ]; then
    for how in "-m" "-r -m"; do
        # shellcheck disable=SC2086 # $how is two options or one
        if unshare $how true 2>/dev/null; then
            exec env VELMOR_IN_PRIVATE_RUN=1 unshare $how sh "$0" "$@"
        fi
    done
    echo "no private mount namespace here: skipped"
    exit 77
fi

mount -t tmpfs velmor-test /run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/udevadm" <<EOT
#!/bin/sh
echo "\$*" >>"$work/calls"
EOT
chmod +x "$work/bin/udevadm"
PATH="$work/bin:$PATH"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# run <script> <argument> <expected calls, one per line or empty>
run() {
    : >"$work/calls"
    sh "$1" "$2" || fail "$1 $2 exited with $?"
    [ "$(cat "$work/calls")" = "$3" ] || fail "$1 $2 called udevadm with: $(cat "$work/calls")"
}
reload="control --reload-rules
trigger --subsystem-match=hidraw --action=change"

# No udev running: nothing is called, and nothing fails.
run "$postinst" configure ""
run "$postrm" remove ""

# udev's folder without its control socket (a container sharing the host's udev data).
mkdir /run/udev
run "$postinst" configure ""

perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die "$!\n"; bind($s, pack_sockaddr_un("/run/udev/control")) or die "$!\n"'
run "$postinst" configure "$reload"
run "$postrm" remove "$reload"
run "$postrm" purge "$reload"
# Steps in which the rule does not change hands.
run "$postinst" abort-upgrade ""
run "$postrm" upgrade ""

# A udevadm that fails does not fail the package's installation.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/udevadm"
sh "$postinst" configure || fail "postinst fails when udevadm does"
echo "maintainer scripts: ok"
