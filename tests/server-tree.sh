#!/usr/bin/env bash
# The servers of the test bed that this machine's Debian release does not carry: each is installed
# from Debian's own packages into a tree of its suite, made once with debootstrap from the archive
# this machine already installs from, and run from there under the suite's own loader.
#
#   server-tree.sh ensure SUITE   make the tree of SUITE unless the cache has it; print its path
#   server-tree.sh loader TREE    print the path of the tree's dynamic loader
#
# Each tree lives in ~/.cache/menuhall-repair/tree-<suite>-<key> (or $MENUHALL_TREE_CACHE), where
# the key is a hash of the suite's recipe (its packages and the steps below): a changed recipe
# makes a fresh tree, an unchanged one is reused. A tree that did not finish leaves no stamp and
# is made again from scratch.
set -euo pipefail

# What each suite's tree holds.
declare -A suite_packages=(
    [sid]="mysql-server-core mysql-client-core"                       # Oracle MySQL
    [bullseye]="mariadb-server-core-10.5 mariadb-client-core-10.5"    # MariaDB 10.5
    [trixie]="mariadb-server-core mariadb-client-core"                # MariaDB 11.8
)

# Bump when the steps of make_tree change.
recipe_steps=2

fail() { echo "server tree: $*" >&2; exit 1; }

mirror() {
    local uri
    uri=$(grep -h -m1 '^URIs:' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
          | sed 's/^URIs: *//; s/ .*//')
    echo "${uri:-http://deb.debian.org/debian}"
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

cache_dir() { echo "${MENUHALL_TREE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/menuhall-repair}"; }

key() { echo "$1 ${suite_packages[$1]} $recipe_steps" | sha256sum | cut -c1-16; }

make_tree() {
    local suite=$1 tree=$2 cache
    cache=$(cache_dir)
    command -v debootstrap >/dev/null || PATH=$PATH:/usr/sbin
    if ! command -v debootstrap >/dev/null; then
        as_root apt-get update -q >&2
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            debootstrap >&2
    fi
    local started=$SECONDS
    echo "test bed: making a $suite tree in $tree (once; a few minutes)" >&2
    as_root rm -rf "$tree"
    as_root debootstrap --variant=minbase "$suite" "$tree" "$(mirror)" \
        >"$cache/debootstrap-$suite.log" 2>&1 \
        || { tail -n 30 "$cache/debootstrap-$suite.log" >&2; fail "debootstrap $suite failed"; }
    # The suite's Release file may say it has expired by this machine's clock.
    local apt=(apt-get -q -o Acquire::Check-Valid-Until=false)
    as_root chroot "$tree" "${apt[@]}" update >&2
    # shellcheck disable=SC2086  # the package list is split on purpose
    as_root chroot "$tree" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" -y \
        install --no-install-recommends ${suite_packages[$suite]} >&2
    as_root chroot "$tree" apt-get clean >&2
    as_root touch "$tree/.complete"
    echo "test bed: made the $suite tree in $((SECONDS - started)) s" >&2
}

ensure() {
    local suite=$1
    [ -n "${suite_packages[$suite]:-}" ] || fail "no recipe for the suite '$suite'"
    local cache tree
    cache=$(cache_dir)
    tree=$cache/tree-$suite-$(key "$suite")
    mkdir -p "$cache"
    # Two test beds starting at once make the tree once.
    exec 9>"$cache/.tree-$suite.lock"
    flock 9
    [ -e "$tree/.complete" ] || make_tree "$suite" "$tree"
    echo "$tree"
}

# The loader of the tree's own C library, with every link followed inside the tree: some suites
# keep lib64/ld-linux-x86-64.so.2 as an absolute link, which outside the tree would name this
# machine's own loader.
loader() {
    local tree=$1 path=/lib64/ld-linux-x86-64.so.2 target hops=0
    while [ -L "$tree$path" ]; do
        target=$(readlink "$tree$path")
        case $target in
            /*) path=$target ;;
            *) path=$(dirname "$path")/$target ;;
        esac
        hops=$((hops + 1))
        [ "$hops" -le 20 ] || fail "the loader's links in $tree go round in a circle"
    done
    [ -f "$tree$path" ] || fail "no dynamic loader in $tree (looked for $path)"
    realpath -m "$tree$path"
}

case ${1:-} in
    ensure) [ $# -eq 2 ] || fail "usage: $0 ensure SUITE"; ensure "$2" ;;
    loader) [ $# -eq 2 ] || fail "usage: $0 loader TREE"; loader "$2" ;;
    *) echo "usage: $0 ensure SUITE | loader TREE" >&2; exit 2 ;;
esac
