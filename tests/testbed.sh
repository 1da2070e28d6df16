#!/usr/bin/env bash
# A throwaway MariaDB or Oracle MySQL server for the tests and the sample database.
#
#   testbed.sh start DIR   create (first time) and start a server whose data, socket, pid file,
#                          temporary files, log and passwords all live under DIR; it listens on
#                          127.0.0.1 at the port in DIR/port: TESTBED_PORT when set (scripts/run
#                          gives 3306, where the tool connects), else a free port chosen when DIR
#                          is created, so that the tests run beside any other server
#   testbed.sh stop DIR    stop that server: terminate, wait, then kill
#   testbed.sh fresh DIR   stop it if it runs, throw DIR away and start anew
#   testbed.sh load DIR FILE   run the SQL of FILE in menuhall as the administrator
#
# TESTBED_SERVER chooses the server when DIR is created, DIR/server keeps the choice:
#   mariadb        MariaDB 10.11, this machine's own (Debian's mariadb-server; the default)
#   mariadb-10.5   MariaDB 10.5 from Debian bullseye  } each run from a tree of its suite,
#   mariadb-11.8   MariaDB 11.8 from Debian trixie    } made once by server-tree.sh
#   mysql          Oracle MySQL from Debian sid       } TESTBED_SERVER_OPTIONS adds options to the server's command line (a test
# that needs binary logging, say).
#
# The server gets the database menuhall with the four tables the tool works on (schema.sql), the
# tool's account tarnwick and an administrator account for the tests, each with a random
# password kept in DIR/passwords (readable by its owner only, never on a command line).
set -euo pipefail

usage() { echo "usage: $0 start|stop|fresh DIR | load DIR FILE" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
dir=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)

data=$dir/data
socket=$dir/mysqld.sock
pidfile=$dir/mysqld.pid
log=$dir/mysqld.log
passwords=$dir/passwords
tmpdir=$dir/tmp

fail() { echo "test bed: $*" >&2; exit 1; }

server_pid() {
    [ -s "$pidfile" ] || return 1
    local pid
    pid=$(cat "$pidfile")
    kill -0 "$pid" 2>/dev/null || return 1
    echo "$pid"
}

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The port this test bed listens on, chosen once and kept in DIR/port.
choose_port() {
    if [ -s "$dir/port" ]; then
        port=$(cat "$dir/port")
        return 0
    fi
    if [ -n "${TESTBED_PORT:-}" ]; then
        port=$TESTBED_PORT
    else
        for _ in $(seq 1 100); do
            port=$((20000 + RANDOM % 20000))
            port_taken "$port" || break
        done
    fi
    echo "$port" >"$dir/port"
}

random_password() { tr -dc 'A-Za-z0-9' </dev/urandom | head -c 10 || true; }

run_as=()
[ "$(id -u)" -eq 0 ] && run_as=(--user=root)

# The server this test bed runs, chosen once and kept in DIR/server; the suite whose tree it
# runs from (none for this machine's own MariaDB) and its kind, mariadb or mysql.
choose_server() {
    if [ -s "$dir/server" ]; then
        server=$(cat "$dir/server")
    else
        server=${TESTBED_SERVER:-mariadb}
        mkdir -p "$dir"
        echo "$server" >"$dir/server"
    fi
    case $server in
        mariadb) suite= kind=mariadb ;;
        mariadb-10.5) suite=bullseye kind=mariadb ;;
        mariadb-11.8) suite=trixie kind=mariadb ;;
        mysql) suite=sid kind=mysql ;;
        *) fail "unknown server '$server' in $dir/server (mariadb, mariadb-10.5, mariadb-11.8 or mysql)" ;;
    esac
}

# The server's own superuser, over the socket only: MariaDB's is the system user (unix_socket),
# MySQL's root with an empty password (--initialize-insecure).
admin_user() {
    if [ "$kind" = mysql ]; then echo root; else id -un; fi
}

admin_sql() {
    mariadb --no-defaults --protocol=socket --socket="$socket" --user="$(admin_user)" "$@"
}

# A server from a tree needs its suite's libraries: each of its programs runs under the suite's
# own loader with the suite's library folders. The wrappers in DIR/basedir do that, laid out as
# an installation (bin, sbin, share, lib), so that MariaDB's install script finds them there.
prepare_tree() {
    tree=$("$here/server-tree.sh" ensure "$suite")
    local loader program
    loader=$("$here/server-tree.sh" loader "$tree")
    basedir=$dir/basedir
    rm -rf "$basedir"
    mkdir -p "$basedir/bin" "$basedir/sbin"
    ln -s "$tree/usr/share" "$basedir/share"
    ln -s "$tree/usr/lib" "$basedir/lib"
    for program in "$tree"/usr/sbin/m* "$tree"/usr/bin/m* "$tree"/usr/bin/resolveip; do
        case ${program##*/} in mariadb*|mysql*|my_print_defaults|resolveip) ;; *) continue ;; esac
        [ -f "$program" ] && [ -x "$program" ] || continue
        # The install script is a shell script: it runs as it is, and finds the wrappers.
        head -c 2 "$program" | grep -q '#!' && { ln -s "$program" "$basedir/${program#"$tree"/usr/}"; continue; }
        printf '#!/bin/sh\nexec "%s" --library-path "%s" "%s" "$@"\n' "$loader" \
            "$tree/usr/lib/x86_64-linux-gnu:$tree/lib/x86_64-linux-gnu" "$program" \
            >"$basedir/${program#"$tree"/usr/}"
        chmod +x "$basedir/${program#"$tree"/usr/}"
    done
}

# The server program and the options that say where its files are.
server_command() {
    if [ -z "$suite" ]; then
        command -v mariadbd >/dev/null || PATH=$PATH:/usr/sbin
        command -v mariadbd >/dev/null \
            || fail "mariadbd is not installed (Debian package mariadb-server)"
        mysqld=(mariadbd --no-defaults)
        return 0
    fi
    [ -n "${basedir:-}" ] || prepare_tree
    local program=mariadbd share=$tree/usr/share/mysql
    [ "$kind" = mysql ] && program=mysqld
    [ -e "$tree/usr/share/mariadb/charsets" ] && share=$tree/usr/share/mariadb
    mysqld=("$basedir/sbin/$program" --no-defaults --basedir="$basedir"
            --lc-messages-dir="$share" --character-sets-dir="$share/charsets"
            --plugin-dir="$tree/usr/lib/mysql/plugin")
}

install_db() {
    server_command
    if [ "$kind" = mysql ]; then
        "${mysqld[@]}" --initialize-insecure --datadir="$data" --user="$(id -un)" \
            >"$dir/install.log" 2>&1
        return
    fi
    local install=(mariadb-install-db)
    [ -n "$suite" ] && install=("$basedir/bin/mariadb-install-db" --basedir="$basedir")
    # A temporary folder of its own, so that two installs at once do not meet.
    "${install[@]}" --no-defaults --datadir="$data" --tmpdir="$tmpdir" "${run_as[@]}" \
        --auth-root-authentication-method=socket --auth-root-socket-user="$(id -un)" \
        --skip-test-db >"$dir/install.log" 2>&1
}

# What every server is started with, then what only one kind knows. MySQL keeps its binary
# log on, as it does by default; the trust setting lets the tool's account create triggers
# there, as a site's administrator sets it when the tool asks for it.
start_server() {
    local common=(--datadir="$data" --socket="$socket" --pid-file="$pidfile" --log-error="$log"
                  --port="$port" --bind-address=127.0.0.1 --tmpdir="$tmpdir" --skip-name-resolve)
    server_command
    if [ "$kind" = mysql ]; then
        "${mysqld[@]}" --user="$(id -un)" "${common[@]}" --mysqlx=OFF \
            --secure-file-priv="$tmpdir" --log-bin-trust-function-creators=1 \
            ${TESTBED_SERVER_OPTIONS:-} </dev/null >/dev/null 2>&1 &
    else
        "${mysqld[@]}" "${run_as[@]}" "${common[@]}" \
            ${TESTBED_SERVER_OPTIONS:-} </dev/null >/dev/null 2>&1 &
    fi
    server_started=$!
}

bootstrap() {
    local tarnwick admin
    tarnwick=$(random_password)
    admin=$(random_password)
    admin_sql <<SQL
CREATE DATABASE menuhall CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE USER 'tarnwick'@'127.0.0.1' IDENTIFIED BY '$tarnwick';
GRANT ALL PRIVILEGES ON menuhall.* TO 'tarnwick'@'127.0.0.1';
CREATE USER 'testbed_admin'@'localhost' IDENTIFIED BY '$admin';
GRANT ALL PRIVILEGES ON *.* TO 'testbed_admin'@'localhost' WITH GRANT OPTION;
SQL
    admin_sql menuhall <"$here/schema.sql"
    (umask 077 && printf 'tarnwick=%s\nadmin=%s\n' "$tarnwick" "$admin" >"$passwords")
}

wait_until_up() {
    local pid=$1
    for _ in $(seq 1 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            tail -n 20 "$log" >&2 || true
            fail "the server stopped while starting; its log is $log"
        fi
        if mariadb-admin --no-defaults --protocol=socket --socket="$socket" \
            --user="$(admin_user)" ping >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    fail "the server did not answer within 30 s; its log is $log"
}

start() {
    if server_pid >/dev/null; then
        return 0
    fi
    mkdir -p "$dir" "$tmpdir"
    choose_server
    choose_port
    if port_taken "$port"; then
        fail "127.0.0.1:$port is already taken by a server that is not the test bed's;" \
             "the test bed never touches a database it did not create"
    fi

    local fresh=0
    if [ ! -d "$data/mysql" ]; then
        rm -rf "$data"
        install_db || { tail -n 20 "$dir/install.log" >&2; fail "making the $server data failed"; }
        fresh=1
    fi

    start_server
    local pid=$server_started
    disown "$pid" 2>/dev/null || true
    wait_until_up "$pid"
    [ "$fresh" -eq 0 ] || bootstrap
}

stop() {
    local pid
    pid=$(server_pid) || return 0
    kill -TERM "$pid"
    for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    echo "test bed: the server did not stop within 30 s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
}

case $action in
    start) start ;;
    stop) stop ;;
    fresh) stop && rm -rf "$dir" && start ;;
    load) [ $# -eq 3 ] || usage; choose_server; admin_sql menuhall <"$3" ;;
    *) usage ;;
esac
