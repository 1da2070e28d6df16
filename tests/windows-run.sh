#!/usr/bin/env bash
# Runs the Windows program from its zip under Wine on a virtual X display, as the school's PC
# would, and checks what it does and says:
#   - no server on 127.0.0.1:3306: the one connection failure box;
#   - libmariadb.dll taken out of a copy of the folder: the Chinese text naming the driver;
#   - a test bed server with duplicates and no triggers: 矫正成功, and the database repaired;
#   - the same while another session holds the headers for a few seconds: the window answers
#     Windows' own question throughout, and a key pressed meanwhile starts no second run;
#   - a read-only server whose messages are in Chinese: the box shows the server's own text;
#   - no password in either place: the boxes as with any failed login, the last naming the
#     missing password;
#   - the window closed during such a run, and during one whose server stops answering (SIGSTOP):
#     the program ends by itself within 5 s, and the next start repairs the site;
#   - a second copy started beside the first, whose window is minimized: it ends, and the first
#     one's window comes to the front;
#   - the site on Oracle MySQL that takes encrypted connections only: 矫正成功;
#   - there, the password in Credential Manager only, stored as its own window would: 矫正成功.
# Every case runs under Simplified Chinese, code page 936, as on the school's PCs. Every window is
# closed as a user closes it, with the close request of the X on its title bar (WM_DELETE_WINDOW),
# and the program must then end by itself within 5 s: idle, after a repair, during a run.
# Every folder in the zip is first checked for DLLs it imports but does not carry, and every DLL
# for its notice in 许可证/.
#
#   windows-run.sh ZIP SCREENSHOT_DIR
#
# The program's address is fixed at 127.0.0.1:3306, so everything runs in a network namespace
# of its own with only a loopback device: the server it reaches is the test bed's, never one of
# this machine's. What the boxes say is read as a user could: Ctrl+C in a Qt message box puts its
# text on the clipboard, which Wine shares with X.
set -euo pipefail
# The run hands the program its password itself, case by case; never the caller's.
unset MENUHALL_DB_PASSWORD
zip=$(realpath "${1:?usage: $0 ZIP SCREENSHOT_DIR}")
shots=$(realpath -m "${2:?usage: $0 ZIP SCREENSHOT_DIR}")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${WINDOWS_RUN_IN_NAMESPACE:-}" ]; then
    # MySQL's tree is made, if it must be, while the archive can still be reached.
    "$here/server-tree.sh" ensure sid >/dev/null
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
"$here/check-notices.sh" "$folder"

# A display of our own.
display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"

# Wine links the user's Documents folder to the home folder: a home of the run's own, and the
# server trees' cache where it was.
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache} HOME=$work/home
mkdir -p "$HOME"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Simplified Chinese Windows, as on the school's PCs: Wine takes the locale, and code page 936.
locale -a | grep -qix 'zh_CN.utf8' || fail "no zh_CN.UTF-8 locale (scripts/windows makes it)"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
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

# The helper that asks Windows what the program cannot be asked from X (tests/wine-helper.c).
helper=$work/wine-helper.exe
x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$helper" "$here/wine-helper.c" -ladvapi32 -luser32
run_helper() { "$wine" "$helper" "$@"; }
# chcp tells the console's code page, which a program without a console does not have (0): the
# ANSI code page, which the program's texts go through, is asked of Windows itself.
code_page=$(run_helper code-page | tr -d '\r')
[ "$code_page" = 936 ] || fail "Wine runs under code page ${code_page:-unknown}, not 936"
echo "Wine: Simplified Chinese, ANSI code page $code_page"

# What a window manager sends when the title bar's X is clicked (tests/x-close.c).
x_close=$work/x-close
gcc -O2 -o "$x_close" "$here/x-close.c" -lX11

# Closes the window as a user does, with the close request of the X on its title bar, and checks
# that the program then ends by itself within 5 s.
stop_program() {
    local window
    window=$(wait_for_window "$window_caption")
    "$x_close" "$window" || fail "the window could not be asked to close"
    local asked
    asked=$(date +%s%N)
    for _ in $(seq 1 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
        fail "the program had not ended 5 s after its window was closed"
    fi
    echo "  closed: the program ended $(( ($(date +%s%N) - asked) / 1000000 )) ms after the request"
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

# sql SERVER_DIR STATEMENTS: runs them as the server's administrator and prints the rows.
sql() {
    local admin
    admin=$(id -un)
    [ "$(cat "$1/server")" = mysql ] && admin=root
    mariadb --no-defaults --protocol=socket --socket="$1/mysqld.sock" \
        --user="$admin" --batch --skip-column-names menuhall -e "$2"
}

tool_password() { sed -n 's/^tarnwick=//p' "$1/passwords"; }

# The sample site afresh: its rows with their duplicates, and no triggers.
load_sample_site() {
    sql "$1" "DROP TRIGGER IF EXISTS tri_food_cookbook_a_del; DROP TRIGGER IF EXISTS tri_food_a_del;
              DELETE FROM food_cookbook_a; DELETE FROM food_cookbook_b;
              DELETE FROM food_m_a; DELETE FROM food_m_b"
    "$here/testbed.sh" load "$1" "$here/sample-data.sql"
}

# repairs_sample_site SERVER_DIR SHOT [PASSWORD]: the sample site on the server in that folder, on
# 3306, is repaired with one press, and the database shows it. The password is handed over in
# MENUHALL_DB_PASSWORD; "" hands none over, for a credential to give it.
repairs_sample_site() {
    local dir=$1 shot=$2 window triggers
    local password=${3-$(tool_password "$dir")}
    load_sample_site "$dir"
    if [ -n "$password" ]; then
        MENUHALL_DB_PASSWORD=$password start_program "$exe"
    else
        start_program "$exe"
    fi
    window=$(wait_for_window "$window_caption")
    sleep 1
    import -window root "$shots/$shot-window.png"
    press "$window" Return
    expect_box "矫正成功" "$shot-box"
    stop_program

    [ "$(sql "$dir" "SELECT COUNT(*) FROM food_cookbook_a")" = 4 ] \
        || fail "the duplicate recipe rows are still there"
    [ "$(sql "$dir" "SELECT COUNT(*) FROM food_cookbook_b")" = 7 ] || fail "recipe details were lost"
    triggers=$(sql "$dir" "SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY TRIGGER_NAME) FROM
                           information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'menuhall'")
    [ "$triggers" = "tri_food_a_del,tri_food_cookbook_a_del" ] \
        || fail "triggers afterwards: $triggers"
    echo "  database: duplicates removed, details kept, both triggers there"
}

echo "a site with duplicates and no triggers"
server=$work/server
TESTBED_PORT=3306 "$here/testbed.sh" fresh "$server" >/dev/null
load_sample_site "$server"
headers_before=$(sql "$server" "SELECT COUNT(*) FROM food_cookbook_a")
repairs_sample_site "$server" repaired
# The copy of what went, in the user's Documents folder, puts the headers back.
copy=$(find -L "$WINEPREFIX/drive_c/users" -path '*/Documents/数据修复工具/*.sql' | head -n 1)
[ -n "$copy" ] || fail "no copy of the removed headers in Documents\\数据修复工具"
sql "$server" "$(cat "$copy")" >/dev/null
[ "$(sql "$server" "SELECT COUNT(*) FROM food_cookbook_a")" = "$headers_before" ] \
    || fail "loading the copy did not put the removed headers back"
echo "  copy: $(basename "$copy") in Documents\\数据修复工具 puts the removed headers back"

echo "a long run: another session holds the headers, and the window answers meanwhile"
load_sample_site "$server"
MENUHALL_DB_PASSWORD=$(tool_password "$server") start_program "$exe"
window=$(wait_for_window "$window_caption")
sleep 1
# An open transaction that has read the headers for 6 s: creating their trigger waits for it.
sql "$server" "START TRANSACTION; SELECT COUNT(*) FROM food_cookbook_a; SELECT SLEEP(6); ROLLBACK" \
    >/dev/null &
holder_pid=$!
sleep 0.5
press "$window" Return
for second in 1 2 3; do
    sleep 1
    [ "$second" = 1 ] && import -window root "$shots/long-run-window.png"
    run_helper answers 修复工具 >/dev/null || fail "the window did not answer during the run"
done
echo "  the window answered during the run, 3 times in 3 s"
# A key pressed during the run starts nothing, and the box it ends with waits to be read.
press "$window" Return
expect_box "矫正成功" long-run-box
sleep 2
[ -z "$(xdotool search --onlyvisible --name "$box_caption" 2>/dev/null)" ] \
    || fail "a second run started from a key pressed during the first"
echo "  one run, one box"
stop_program
wait "$holder_pid"

echo "closing the window during a run that waits for another session"
load_sample_site "$server"
MENUHALL_DB_PASSWORD=$(tool_password "$server") start_program "$exe"
window=$(wait_for_window "$window_caption")
sleep 1
sql "$server" "START TRANSACTION; SELECT COUNT(*) FROM food_cookbook_a; SELECT SLEEP(8); ROLLBACK" \
    >/dev/null &
holder_pid=$!
sleep 0.5
press "$window" Return
sleep 1.5
stop_program
wait "$holder_pid"
# Nothing half done: every recipe keeps a header, and every detail is there.
[ "$(sql "$server" "SELECT COUNT(*) FROM (SELECT DISTINCT sid, BH FROM food_cookbook_a) r")" = 4 ] \
    || fail "a recipe lost its last header"
[ "$(sql "$server" "SELECT COUNT(*) FROM food_cookbook_b")" = 7 ] || fail "recipe details were lost"
echo "  nothing half done: every recipe has a header, every detail is there"

echo "closing the window while the server has stopped answering (SIGSTOP) during a run"
load_sample_site "$server"
MENUHALL_DB_PASSWORD=$(tool_password "$server") start_program "$exe"
window=$(wait_for_window "$window_caption")
sleep 1
sql "$server" "START TRANSACTION; SELECT COUNT(*) FROM food_cookbook_a; SELECT SLEEP(4); ROLLBACK" \
    >/dev/null &
holder_pid=$!
sleep 0.5
press "$window" Return
sleep 1
kill -STOP "$(cat "$server/mysqld.pid")"
stop_program
kill -CONT "$(cat "$server/mysqld.pid")"
wait "$holder_pid"
repairs_sample_site "$server" after-stalled-server

echo "a server whose messages are in Chinese refuses the repair: read-only"
sql "$server" "SET GLOBAL lc_messages = 'zh_CN', read_only = 1"
MENUHALL_DB_PASSWORD=$(tool_password "$server") start_program "$exe"
press "$(wait_for_window "$window_caption")" Return
expect_box "MariaDB服务器使用--read-only选项运行" chinese-server-message-box
stop_program
sql "$server" "SET GLOBAL lc_messages = DEFAULT, read_only = 0"

echo "no password set anywhere"
start_program "$exe"
expect_box "数据库没有连接成功.请检查系统" no-password-start
press "$(wait_for_window "$window_caption")" Return
expect_box "数据库联接失败,请检查.." no-password-warning
expect_box "没有设置数据库密码" no-password-box
stop_program

echo "a second copy"
MENUHALL_DB_PASSWORD=$(tool_password "$server") start_program "$exe"
window=$(wait_for_window "$window_caption")
sleep 1
run_helper minimize 修复工具 || fail "the window could not be minimized"
sleep 0.5
(cd "$folder" && MENUHALL_DB_PASSWORD=$(tool_password "$server") exec "$wine" "$exe" \
    >/dev/null 2>&1) &
second_pid=$!
for _ in $(seq 1 150); do kill -0 "$second_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second_pid" 2>/dev/null && fail "the second copy did not end"
wait "$second_pid" || fail "the second copy ended with a failure"
windows=$(xdotool search --onlyvisible --name "$window_caption" | wc -l)
[ "$windows" = 1 ] || fail "$windows windows named 修复工具 after a second copy"
sleep 0.5
run_helper in-front 修复工具 || fail "the first copy's window did not come to the front"
echo "  the second copy ended at once; the first one's window, minimized, came to the front"
stop_program

"$here/testbed.sh" stop "$server"

echo "the same site on MySQL, which takes encrypted connections only"
TESTBED_SERVER=mysql TESTBED_PORT=3306 TESTBED_SERVER_OPTIONS=--require-secure-transport=ON \
    "$here/testbed.sh" fresh "$work/mysql-server" >/dev/null
repairs_sample_site "$work/mysql-server" mysql-tls-only

# Last: once kept, the credential comes before the variable in every later start.
echo "the password kept in Credential Manager, and no variable"
tool_password "$work/mysql-server" | run_helper store-credential menuhall/tarnwick tarnwick \
    || fail "the credential could not be stored"
run_helper show-credential menuhall/tarnwick >"$shots/credential.txt"
sed 's/^/  /' "$shots/credential.txt"
repairs_sample_site "$work/mysql-server" credential ""
echo "Windows run: passed; screenshots in $shots"
