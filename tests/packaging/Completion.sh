#!/bin/bash
# Completion.sh BASH_COMPLETION UPDATE_CLI_COMPLETION TARNWICK_COMPLETION UPDATE_CLI
# Loads the completions as bash-completion does and asks them for words, as
# the Tab key would, for a table of command lines.
set -u
bash_completion=$1 cli_completion=$2 tarnwick_completion=$3 cli=$4
if [ ! -f "$bash_completion" ]; then
    echo "no $bash_completion: install bash-completion (scripts/install-deps.sh)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files/sub"
ln -s "$cli" "$work/bin/velmor-update-cli"
touch "$work/files/a.dat" "$work/files/b.txt"
export PATH="$work/bin:$PATH"
cd "$work/files" || exit 1

# shellcheck disable=SC1090
. "$bash_completion" || exit 1
. "$cli_completion" || exit 1
[ -z "$tarnwick_completion" ] || . "$tarnwick_completion" || exit 1

failures=0
# expect FUNCTION 'COMMAND LINE' 'WORDS OFFERED (sorted, space-separated)'
# The line is completed at its end; a trailing space starts a new word.
expect() {
    local function=$1 line=$2 want=$3
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$line' offered '$got', not '$want'"
        failures=$((failures + 1))
    fi
}

expect _velmor_update_cli 'velmor-update-cli ' 'flash info list version'
expect _velmor_update_cli 'velmor-update-cli fl' 'flash'
expect _velmor_update_cli 'velmor-update-cli --js' '--json'
expect _velmor_update_cli 'velmor-update-cli list --q' '--quiet'
expect _velmor_update_cli 'velmor-update-cli flash ' 'a.dat sub'
expect _velmor_update_cli 'velmor-update-cli --yes flash --verify ' 'a.dat sub'
expect _velmor_update_cli 'velmor-update-cli --wait 3 info ' 'a.dat sub'
expect _velmor_update_cli 'velmor-update-cli version ' ''
expect _velmor_update_cli 'velmor-update-cli --replay-timing ' 'fast real'
expect _velmor_update_cli 'velmor-update-cli --virtual-fault fail' 'fail15@ fail18@'
expect _velmor_update_cli 'velmor-update-cli --virtual-fault en' 'end-early@'
expect _velmor_update_cli 'velmor-update-cli --virtual-fault k' 'keep-version'
expect _velmor_update_cli 'velmor-update-cli --stall-timeout ' ''
expect _velmor_update_cli 'velmor-update-cli --virtual flash --device ' 'virtual:0'
# Tab after --device must never write to a receiver (it may be in the middle
# of an update): the program it runs is told to ask no receiver anything.
rm "$work/bin/velmor-update-cli"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/calls"\nexec "%s" "$@"\n' "$work" "$cli" \
    >"$work/bin/velmor-update-cli"
chmod +x "$work/bin/velmor-update-cli"
expect _velmor_update_cli 'velmor-update-cli --virtual flash --device ' 'virtual:0'
if ! grep -qx -- 'list --no-query --virtual' "$work/calls" || grep -v -- '--no-query' "$work/calls"; then
    echo "FAIL: completion ran: $(cat "$work/calls")"
    failures=$((failures + 1))
fi
if [ -n "$tarnwick_completion" ]; then
    expect _tarnwick 'Tarnwick ' '--check --copy --help --list --verify --version --yes a.dat sub'
    expect _tarnwick 'Tarnwick -' '--check --copy --help --list --verify --version --yes'
    expect _tarnwick 'Tarnwick a' 'a.dat'
    expect _tarnwick 'Tarnwick --check ' 'a.dat sub'
    expect _tarnwick 'Tarnwick --copy a.dat ' '--verify --yes'
    expect _tarnwick 'Tarnwick --copy a.dat --verify ' '--yes'
    expect _tarnwick 'Tarnwick --yes --copy a.dat --v' '--verify'
    expect _tarnwick 'Tarnwick --yes ' '--check --copy --help --list --verify --version'
    expect _tarnwick 'Tarnwick --list ' ''
fi

[ "$failures" -eq 0 ] || exit 1
echo "completions as expected"
