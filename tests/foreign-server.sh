#!/usr/bin/env bash
# Another MySQL server on 127.0.0.1:3306, as a developer's or a school's machine has one, for
# the whole test run: the tests must pass beside it and never touch it.
#
#   foreign-server.sh start DIR   start it with the sample data (unless 3306 is taken already,
#                                 by a real one) and note its connection count and checksums
#   foreign-server.sh check DIR   fail if anyone connected to it or changed it; then stop it
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 start|check DIR" >&2; exit 2; }
action=$1
dir=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)

# Something listens on port 3306, seen from the kernel's tables: knocking would itself be a
# connection to a server that is not ours.
port_3306_listens() {
    awk 'FNR > 1 && $4 == "0A" && $2 ~ /:0CEA$/ { found = 1 } END { exit !found }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

state() {
    mariadb --no-defaults --protocol=socket --socket="$dir/mysqld.sock" --user="$(id -un)" \
        --batch --skip-column-names menuhall -e "
            SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
                WHERE VARIABLE_NAME = 'CONNECTIONS';
            CHECKSUM TABLE food_cookbook_a, food_cookbook_b, food_m_a, food_m_b EXTENDED;
            SELECT COUNT(*) FROM information_schema.TRIGGERS;"
}

case $action in
    start)
        if port_3306_listens; then
            echo "foreign server: 127.0.0.1:3306 is taken already; the tests run beside that one"
            mkdir -p "$dir" && touch "$dir/not-ours"
            exit 0
        fi
        rm -f "$dir/not-ours"
        TESTBED_PORT=3306 "$here/testbed.sh" fresh "$dir"
        "$here/testbed.sh" load "$dir" "$here/sample-data.sql"
        state >"$dir/before"
        ;;
    check)
        [ -e "$dir/not-ours" ] && exit 0
        after=$(state)
        "$here/testbed.sh" stop "$dir"
        # The one connection since the start is the one that just read the state.
        expected=$(awk 'NR == 1 { print $1 + 1; next } { print }' "$dir/before")
        if [ "$after" != "$expected" ]; then
            echo "foreign server on 3306 was touched; before (connections +1) and after:" >&2
            diff <(echo "$expected") <(echo "$after") >&2 || true
            exit 1
        fi
        echo "foreign server on 3306: untouched"
        ;;
    *) echo "usage: $0 start|check DIR" >&2; exit 2 ;;
esac
