# Sourced by scripts/windows: builds what the Windows program links against, Qt and the MySQL
# client for x86_64-w64-mingw32, from Debian's own source packages, once.
#
# The result lives in a cache outside the work tree, keyed by this recipe: a changed recipe (this
# file or the toolchain file) gives a new key and so a fresh build; an unchanged one is reused.
# A build that did not finish leaves no stamp and is started again from scratch.

toolchain_packages=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    cmake ninja-build dpkg-dev perl python3
    qt6-base-dev qt6-base-dev-tools   # the host's moc, rcc and uic, the same Qt version
)

toolchain_file=$root/cmake/x86_64-w64-mingw32.cmake

toolchain_key() {
    cat "${BASH_SOURCE[0]}" "$toolchain_file" | sha256sum | cut -c1-16
}

toolchain_cache=${MENUHALL_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/menuhall-repair}
toolchain_dir=$toolchain_cache/win64-$(toolchain_key)
toolchain_prefix=$toolchain_dir/prefix        # mariadb/ and qt/ below it

# The source packages come from the archive the machine installs from, with a deb-src entry for
# the same suites if it has none.
enable_source_packages() {
    apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base' && return 0
    local list=/etc/apt/sources.list.d/menuhall-repair-src.sources
    local uris suites
    uris=$(grep -h -m1 '^URIs:' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
           | sed 's/^URIs: *//')
    suites=$(grep -h -m1 '^Suites:' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
             | sed 's/^Suites: *//')
    : "${uris:=http://deb.debian.org/debian}" "${suites:=bookworm bookworm-updates}"
    as_root tee "$list" >/dev/null <<EOF
Types: deb-src
URIs: $uris
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get update -q
}

# MariaDB Connector/C, the libmariadb/ folder of Debian's mariadb source package. Schannel gives
# TLS and the RSA exchange of caching_sha2_password from Windows itself, so the DLL needs
# nothing but Windows' own; the authentication plugins that MySQL 5.5 to 8.0 and MariaDB use by
# default are built in, so no plugin folder has to be deployed.
build_mysql_client() {
    local work=$toolchain_dir/work/mariadb
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get source -q -d mariadb >/dev/null)
    tar -xzf "$work"/mariadb_*.orig.tar.gz -C "$work" --wildcards '*/libmariadb/*'
    cmake -S "$work"/mariadb-*/libmariadb -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$toolchain_prefix/mariadb" \
        -DWITH_SSL=SCHANNEL -DWITH_CURL=OFF -DWITH_UNIT_TESTS=OFF -DWITH_EXTERNAL_ZLIB=OFF \
        -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC \
        -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
        -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC \
        -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC \
        -DCLIENT_PLUGIN_DIALOG=OFF \
        -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF \
        -DCLIENT_PLUGIN_MYSQL_OLD_PASSWORD=OFF \
        -DCLIENT_PLUGIN_REMOTE_IO=OFF \
        -DCLIENT_PLUGIN_ZSTD=OFF \
        -DCLIENT_PLUGIN_REPLICATION=OFF \
        -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC
    cmake --build "$work/build" --parallel "$(nproc)"
    cmake --install "$work/build"
}

# Qt's base module (Core, Gui, Widgets, and Network for the local socket that keeps one copy of
# the program running), from Debian's qt6-base source package with Debian's patches, against the
# host's Qt tools of the same version. The program speaks to the server through the MySQL client
# itself, so Qt's SQL module is left out, and Network without TLS or proxies of its own.
build_qt() {
    local work=$toolchain_dir/work/qt
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get source -q qt6-base >/dev/null)
    # Qt 6.4.2's own cross-build faults: opengl=no (FEATURE_opengl alone leaves dynamicgl on,
    # which the Windows platform plugin then fails on); tablet events off, since Debian's
    # source has no src/3rdparty/wintab. direct2d stays on: without it the platform plugin
    # still refers to the DirectWrite font database. TLS off needs Schannel off as well, or its
    # plugin is built against the TLS classes that are not there.
    PKG_CONFIG_LIBDIR=/nonexistent cmake -S "$work"/qt6-base-*/ -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$toolchain_prefix/qt" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_pkg_config=OFF \
        -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_jpeg=OFF -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF \
        -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_openssl=OFF \
        -DFEATURE_gssapi=OFF -DFEATURE_brotli=OFF -DFEATURE_libproxy=OFF
    cmake --build "$work/build" --parallel "$(nproc)"
    cmake --install "$work/build"
}

# Builds the toolchain unless this recipe's build is already in the cache.
ensure_windows_toolchain() {
    if [ -f "$toolchain_prefix/.complete" ]; then
        echo "Windows toolchain: $toolchain_prefix (cached)"
        return 0
    fi
    install_packages "${toolchain_packages[@]}"
    enable_source_packages
    echo "Windows toolchain: building into $toolchain_dir (the better part of an hour)"
    rm -rf "$toolchain_prefix"
    local started=$SECONDS
    build_mysql_client
    build_qt
    rm -rf "$toolchain_dir/work"
    touch "$toolchain_prefix/.complete"
    echo "Windows toolchain: built in $(( (SECONDS - started) / 60 )) min"
}
