#!/usr/bin/env bash
# Runs the Windows program from its zip under Wine on a virtual X display, as the school's PC
# would, and checks what it does and says:
#   - no server on 127.0.0.1:3306: the one connection failure box;
#   - libmariadb.dll taken out of a copy of the folder: the Chinese text naming the driver;
#   - a test bed server with duplicates and no triggers: 矫正成功, and the database repaired;
#   - the same site on Oracle MySQL that takes encrypted connections only: the same.
# Every folder in the zip is first checked for DLLs it imports but does not carry.
#
#   windows-run.sh ZIP SCREENSHOT_DIR
#
# The program's address is fixed at 127.0.0.1:3306, so everything runs in a network namespace
# of its own with only a loopback device: the server it reaches is the test bed's, never one of
# this machine's. What the boxes say is read as a user could: Ctrl+C in a Qt message box puts its
# text on the clipboard, which Wine shares with X.
set -euo pipefail
zip=$(realpath "${1:?usage: $0 ZIP SCREENSHOT_DIR}")
shots=$(realpath -m "${2:?usage: $0 ZIP SCREENSHOT_DIR}")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${WINDOWS_RUN_IN_NAMESPACE:-}" ]; then
    # MySQL's tree is made, if it must be, while the archive can still be reached.
    "$here/mysql-chroot.sh" ensure >/dev/null
    userns=()
    [ "$(id -u)" -eq 0 ] || userns=(--map-root-user)
    exec unshare --net "${userns[@]}" env WINDOWS_RUN_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    "$here/testbed.sh" stop "$work/server" 2>/dev/null || true
    "$here/testbed.sh" stop "$work/mysql-server" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "windows run: $*" >&2; exit 1; }
mkdir -p "$shots"

echo "unpacking $(basename "$zip")"
(cd "$work" && LC_ALL=C.UTF-8 cmake -E tar xf "$zip")
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(printf '%s\n' "$folder" | wc -l)" -eq 1 ] || fail "the zip must hold exactly one folder"
exe=$folder/Project8.exe
[ -f "$exe" ] || fail "no Project8.exe at the top of the zip's folder"
"$here/check-pe-imports.sh" "$folder"

# A display of our own.
display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
"$wine" wineboot --init >/dev/null 2>&1

# The main window's caption and every box's.
window_caption='^修复工具$'
box_caption='^数据修复工具$'

# Waits for a window whose name matches, and prints its id.
wait_for_window() {
    local id
    for _ in $(seq 1 600); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window named $1 within 60 s"
}

# Waits until a window is no longer shown: the next box may bear the same caption at once.
wait_until_gone() {
    for _ in $(seq 1 300); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.1
    done
    fail "window $1 did not close"
}

press() { xdotool windowfocus --sync "$1" key --clearmodifiers "$2"; }

# The text of the box that is open now, as Ctrl+C gives it.
box_text() {
    local box=$1 text
    printf '' | xclip -selection clipboard
    press "$box" ctrl+c
    for _ in $(seq 1 50); do
        text=$(xclip -o -selection clipboard 2>/dev/null) || true
        [ -n "$text" ] && { printf '%s\n' "$text"; return 0; }
        sleep 0.1
    done
    fail "the box gave no text on Ctrl+C"
}

# Waits for the box, checks that it says what is expected, keeps a screenshot, dismisses it.
expect_box() {
    local expected=$1 shot=$2 box text
    box=$(wait_for_window "$box_caption")
    sleep 0.5 # drawn
    text=$(box_text "$box")
    grep -qF -- "$expected" <<<"$text" || fail "the box says \"$text\", not \"$expected\""
    import -window root "$shots/$shot.png"
    echo "  box: $expected"
    press "$box" Return
    wait_until_gone "$box"
}

start_program() {
    (cd "$(dirname "$1")" && exec "$wine" "$1" >/dev/null 2>&1) &
    program_pid=$!
}

stop_program() {
    local window
    window=$(wait_for_window "$window_caption")
    xdotool windowclose "$window" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
}

echo "no server on 127.0.0.1:3306"
MENUHALL_DB_PASSWORD=unused start_program "$exe"
expect_box "数据库没有连接成功.请检查系统" no-server-box
wait_for_window "$window_caption" >/dev/null
stop_program

echo "libmariadb.dll missing"
cp -r "$folder" "$work/without-client"
rm "$work/without-client/libmariadb.dll"
MENUHALL_DB_PASSWORD=unused start_program "$work/without-client/Project8.exe"
expect_box "数据库没有连接成功.请检查系统" driver-missing-start
press "$(wait_for_window "$window_caption")" Return
expect_box "数据库联接失败,请检查.." driver-missing-warning
expect_box "无法加载 MySQL 数据库驱动" driver-missing-box
stop_program

# repairs_sample_site SERVER_DIR SHOT: the sample site on the server in that folder, on 3306, is
# repaired with one press, and the database shows it.
repairs_sample_site() {
    local dir=$1 shot=$2 admin window triggers
    "$here/testbed.sh" load "$dir" "$here/sample-data.sql"
    admin=$(id -un)
    [ "$(cat "$dir/server")" = mysql ] && admin=root
    sql() {
        mariadb --no-defaults --protocol=socket --socket="$dir/mysqld.sock" \
            --user="$admin" --batch --skip-column-names menuhall -e "$1"
    }
    MENUHALL_DB_PASSWORD=$(sed -n 's/^tarnwick=//p' "$dir/passwords") start_program "$exe"
    window=$(wait_for_window "$window_caption")
    sleep 1
    import -window root "$shots/$shot-window.png"
    press "$window" Return
    expect_box "矫正成功" "$shot-box"
    stop_program

    [ "$(sql "SELECT COUNT(*) FROM food_cookbook_a")" = 4 ] \
        || fail "the duplicate recipe rows are still there"
    [ "$(sql "SELECT COUNT(*) FROM food_cookbook_b")" = 7 ] || fail "recipe details were lost"
    triggers=$(sql "SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY TRIGGER_NAME) FROM
                    information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'menuhall'")
    [ "$triggers" = "tri_food_a_del,tri_food_cookbook_a_del" ] \
        || fail "triggers afterwards: $triggers"
    echo "  database: duplicates removed, details kept, both triggers there"
}

echo "a site with duplicates and no triggers"
TESTBED_PORT=3306 "$here/testbed.sh" fresh "$work/server" >/dev/null
repairs_sample_site "$work/server" repaired
"$here/testbed.sh" stop "$work/server"

echo "the same site on MySQL, which takes encrypted connections only"
TESTBED_SERVER=mysql TESTBED_PORT=3306 TESTBED_SERVER_OPTIONS=--require-secure-transport=ON \
    "$here/testbed.sh" fresh "$work/mysql-server" >/dev/null
repairs_sample_site "$work/mysql-server" mysql-tls-only
echo "Windows run: passed; screenshots in $shots"
