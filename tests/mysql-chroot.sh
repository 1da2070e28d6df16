#!/usr/bin/env bash
# Oracle MySQL for the test bed, beside MariaDB: Debian's own build of it lives only in Debian's
# sid suite, and its programs need sid's libraries, so it is installed into a sid tree of its
# own, made once with debootstrap from the archive this machine already installs from.
#
#   mysql-chroot.sh ensure    make the tree unless the cache has it; print its path
#
# The tree lives in ~/.cache/menuhall-repair/mysql-sid-<key> (or $MENUHALL_MYSQL_CACHE), where the
# key is a hash of the recipe (suite, packages, steps): a changed recipe makes a fresh tree, an unchanged one is reused.
# A tree that did not finish leaves no stamp and is made again from scratch.
set -euo pipefail

suite=sid
packages=(mysql-server-core mysql-client-core)

mirror() {
    local uri
    uri=$(grep -h -m1 '^URIs:' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
          | sed 's/^URIs: *//; s/ .*//')
    echo "${uri:-http://deb.debian.org/debian}"
}

# What makes the tree: bump the step count when the steps below change.
recipe_steps=1
key() { echo "$suite ${packages[*]} $recipe_steps" | sha256sum | cut -c1-16; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure() {
    local cache=${MENUHALL_MYSQL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/menuhall-repair}
    local tree=$cache/mysql-$suite-$(key)
    if [ -e "$tree/.complete" ]; then
        echo "$tree"
        return 0
    fi
    command -v debootstrap >/dev/null || PATH=$PATH:/usr/sbin
    if ! command -v debootstrap >/dev/null; then
        as_root apt-get update -q >&2
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            debootstrap >&2
    fi
    local started=$SECONDS
    echo "MySQL for the test bed: making a $suite tree in $tree (once; a few minutes)" >&2
    as_root rm -rf "$tree"
    mkdir -p "$cache"
    as_root debootstrap --variant=minbase "$suite" "$tree" "$(mirror)" >"$cache/debootstrap.log" 2>&1 \
        || { tail -n 30 "$cache/debootstrap.log" >&2; echo "debootstrap failed" >&2; exit 1; }
    # The suite's Release file may say it has expired by this machine's clock.
    as_root chroot "$tree" apt-get -q -o Acquire::Check-Valid-Until=false update >&2
    as_root chroot "$tree" env DEBIAN_FRONTEND=noninteractive apt-get -q -y \
        -o Acquire::Check-Valid-Until=false install --no-install-recommends "${packages[@]}" >&2
    as_root chroot "$tree" apt-get clean >&2
    as_root touch "$tree/.complete"
    echo "MySQL for the test bed: made in $((SECONDS - started)) s" >&2
    echo "$tree"
}

case ${1:-} in
    ensure) ensure ;;
    *) echo "usage: $0 ensure" >&2; exit 2 ;;
esac
