#!/bin/sh
# Runs some tests of a test binary as an unprivileged user, for the tests that
# need a file or folder its owner cannot read or write: run as root (as CI
# does) they would skip, since root reads and writes everything.
#
#   run_unprivileged.sh BINARY TEST[:TEST...]
#
# As root it drops to the user "nobody" (setpriv) with a scratch folder of
# that user as its home and temporary folder. Every named test must run and
# pass; a test that skips or is missing fails the run. Exit code 77 (skipped)
# only where dropping privileges is impossible: no such user, no setpriv, or
# a binary that user cannot reach.
set -u
case $1 in
    /*) binary=$1 ;;
    *) binary=$(pwd)/$1 ;;
esac
filter=$2
skipped=77
user=nobody

expected=$(printf '%s\n' "$filter" | tr ':' '\n' | grep -c .)

check() {
    output=$1
    rc=$2
    printf '%s\n' "$output"
    if [ "$rc" -ne 0 ]; then
        exit "$rc"
    fi
    if printf '%s\n' "$output" | grep -q '^\[  SKIPPED \]'; then
        echo "run_unprivileged: a test skipped although it ran without root"
        exit 1
    fi
    ran=$(printf '%s\n' "$output" | sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p')
    if [ "$ran" != "$expected" ]; then
        echo "run_unprivileged: $expected tests named, ${ran:-no} tests ran"
        exit 1
    fi
    exit 0
}

if [ "$(id -u)" -ne 0 ]; then
    output=$("$binary" --gtest_filter="$filter" 2>&1)
    check "$output" $?
fi

if ! uid=$(id -u "$user" 2>/dev/null) || ! gid=$(id -g "$user" 2>/dev/null); then
    echo "run_unprivileged: no user $user to run as"
    exit $skipped
fi
if ! command -v setpriv >/dev/null 2>&1; then
    echo "run_unprivileged: setpriv is missing"
    exit $skipped
fi
drop() {
    setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"
}
if ! drop test -x "$binary"; then
    echo "run_unprivileged: $user cannot reach $binary"
    exit $skipped
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chown "$uid:$gid" "$scratch"
chmod 0700 "$scratch"
output=$(cd "$scratch" && env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
    HOME="$scratch" TMPDIR="$scratch" USER="$user" LOGNAME="$user" \
    setpriv --reuid="$uid" --regid="$gid" --clear-groups "$binary" --gtest_filter="$filter" 2>&1)
check "$output" $?
