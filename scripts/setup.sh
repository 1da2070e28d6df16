# Shared by scripts/run, scripts/test and scripts/bench (sourced, not run): installs what the
# project needs on Debian 12 and builds it into build/.

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev libmariadb-dev
    libqt6sql6-mysql   # the tests' own sessions, a client apart from the program's
    mariadb-server mariadb-client
    fonts-wqy-microhei qt6-translations-l10n
    binutils-mingw-w64-x86-64 libxml2-utils
    debootstrap   # the sid tree that Oracle MySQL for the tests runs from
)

# Runs a command as root: directly when we are root, otherwise through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "need root for: $*" >&2
        exit 1
    fi
}

# Installs those of the given packages that are missing.
install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "${missing[@]}"
    if [[ " ${missing[*]} " == *" mariadb-server "* ]]; then
        # Debian starts the server it just installed on 127.0.0.1:3306, the port the test bed
        # needs; MariaDB runs here only as the test bed's own server.
        as_root systemctl disable --now mariadb 2>/dev/null \
            || as_root service mariadb stop 2>/dev/null || true
    fi
}

# Installs what the project needs and whatever else is named.
install_missing() {
    install_packages "${packages[@]}" "$@"
}

configure() {
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
}

# Everything, tests included, with the build's own output.
build() {
    configure
    cmake --build "$root/build" --parallel "$(nproc)"
}

# The program alone, quietly: the build's output is shown only when it fails.
build_program() {
    local log=$root/build/build.log
    mkdir -p "$root/build"
    if ! { configure && cmake --build "$root/build" --target Project8 --parallel "$(nproc)"; } \
        >"$log" 2>&1; then
        cat "$log" >&2
        echo "the build failed; its output is above and in $log" >&2
        exit 1
    fi
}
