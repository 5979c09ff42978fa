# The Windows build's libraries, cross-built from Debian's source packages (sourced by tools/windows).
#
# The cache ($LINDQUAY_WINDOWS_CACHE, else /var/cache/lindquay-windows) holds the downloaded source packages in
# sources/ and one install prefix per key in prefix-KEY/. The key hashes the source versions, the toolchain file
# and the compilers' versions, so a change of any of them builds a new prefix beside the old one. In a prefix,
# each library's stamp holds the key of its recipe below (its configure options): a library whose stamp is
# missing or differs is built again, the others are reused as they are.

WIN_CACHE=${LINDQUAY_WINDOWS_CACHE:-/var/cache/lindquay-windows}
WIN_TRIPLE=x86_64-w64-mingw32
WIN_SOURCE_PACKAGES=(sqlite3 icu qt6-base pcre2)
# pcre2's security update lists a .dsc that the mirror does not have; the release's source is the same library.
WIN_SOURCE_PINS=(pcre2=10.42-1)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo "$@"
    else
        echo "tools/windows: needs root for: $*" >&2
        return 1
    fi
}

# A deb-src entry beside each deb entry of the system's sources, then an update of all lists.
win_ensure_deb_src() {
    local list=/etc/apt/sources.list.d/lindquay-deb-src.sources
    if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list; then
        return 0
    fi
    local src=/etc/apt/sources.list.d/debian.sources
    [ -f "$src" ] || { echo "tools/windows: no $src to take the source entries from" >&2; return 1; }
    echo "tools/windows: adding $list" >&2
    sed 's/^Types: deb$/Types: deb-src/' "$src" | as_root tee "$list" >/dev/null
    as_root apt-get update -qq >&2
}

win_fetch_sources() {
    local dir=$WIN_CACHE/sources
    local pkg missing=()
    for pkg in "${WIN_SOURCE_PACKAGES[@]}"; do
        compgen -G "$dir/${pkg}_*.dsc" >/dev/null || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    win_ensure_deb_src
    local args=() pin
    for pkg in "${missing[@]}"; do
        pin=$pkg
        for p in "${WIN_SOURCE_PINS[@]}"; do [ "${p%%=*}" = "$pkg" ] && pin=$p; done
        args+=("$pin")
    done
    as_root mkdir -p "$dir"
    (cd "$dir" && as_root apt-get source -qq --download-only "${args[@]}") >&2
}

win_dsc() { compgen -G "$WIN_CACHE/sources/${1}_*.dsc" | sort | tail -1; }

win_cache_key() {
    {
        local pkg
        for pkg in "${WIN_SOURCE_PACKAGES[@]}"; do basename "$(win_dsc "$pkg")"; done
        grep -v '^#' "$ROOT/cmake/mingw-w64.cmake"
        "$WIN_TRIPLE-g++-posix" --version | head -1
        dpkg-query -W -f='${Version}\n' qt6-base-dev-tools 2>/dev/null
        dpkg-query -W -f='${Version}\n' googletest 2>/dev/null
    } | sha256sum | cut -c1-12
}

# A library's recipe as bash prints it (without comments, so a comment changes nothing): its stamp holds this,
# and a changed recipe builds that library again.
win_recipe_key() {
    local fn=win_build_$1
    [ "$1" = headers ] && fn=win_copy_headers
    declare -f "$fn" | sha256sum | cut -c1-12
}

# Unpacks a source package with Debian's patches into the build folder and prints its path.
win_unpack() {
    local pkg=$1 out=$2
    rm -rf "$out"
    dpkg-source --no-check -x "$(win_dsc "$pkg")" "$out" >/dev/null
    echo "$out"
}

win_build_sqlite() {
    local src
    src=$(win_unpack sqlite3 "$WIN_WORK/sqlite")
    mkdir -p "$src/build"
    # The options of Debian's own build (debian/rules), so the engine behaves as on Linux.
    local cflags="-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA \
-DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 \
-DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW \
-DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 \
-DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 \
-DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB \
-DSQLITE_MAX_VARIABLE_NUMBER=250000"
    # configure takes the build machine's executable suffix for the target's (the amalgamation would be made
    # for Unix), and the build tools it runs (mksourceid, lemon) must not get ".exe"; Debian's cross patch builds
    # lemon for the build machine when CROSS_BUILDING says so.
    (cd "$src/build" && config_TARGET_EXEEXT=.exe CFLAGS="$cflags" ../configure --host=$WIN_TRIPLE \
        --prefix="$WIN_PREFIX" --enable-shared --disable-static --disable-tcl --disable-readline \
        --disable-editline >/dev/null &&
        make -j"$WIN_JOBS" BEXE= TEXE=.exe CROSS_BUILDING=yes >/dev/null &&
        make BEXE= TEXE=.exe CROSS_BUILDING=yes install >/dev/null)
}

win_build_pcre2() {
    local src
    src=$(win_unpack pcre2 "$WIN_WORK/pcre2")
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$WIN_PREFIX" -DBUILD_SHARED_LIBS=ON \
        -DBUILD_STATIC_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
        -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
        >/dev/null &&
        cmake --build "$src/build" -j"$WIN_JOBS" >/dev/null && cmake --install "$src/build" >/dev/null
}

# ICU builds its data with its own tools, so a native build comes first and the cross build uses it.
win_build_icu() {
    local src
    src=$(win_unpack icu "$WIN_WORK/icu")
    mkdir -p "$src/native" "$src/cross"
    (cd "$src/native" && ../source/configure --disable-tests --disable-samples >/dev/null &&
        make -j"$WIN_JOBS" >/dev/null) || return 1
    (cd "$src/cross" && CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17" ../source/configure --host=$WIN_TRIPLE \
        --prefix="$WIN_PREFIX" --with-cross-build="$src/native" --disable-tools --disable-tests \
        --disable-samples --with-data-packaging=library >/dev/null &&
        make -j"$WIN_JOBS" >/dev/null && make install >/dev/null)
}

win_build_qt() {
    local src
    src=$(win_unpack qt6-base "$WIN_WORK/qt")
    mkdir -p "$src/build"
    # The host tools (moc, rcc, uic) are Debian's Qt of the same version. Debian's tarball lacks wintab (tablet
    # events) and the accessibility bridge's third-party headers; the window needs neither network, SQL, XML
    # nor printing.
    (cd "$src/build" && ../configure -prefix "$WIN_PREFIX" -release -shared -xplatform win32-g++ \
        -qt-host-path /usr -nomake examples -nomake tests -no-dbus -no-opengl -no-icu -no-zstd -qt-zlib \
        -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -no-feature-sql -no-feature-network \
        -no-feature-printsupport -no-feature-concurrent -no-feature-xml -no-feature-tabletevent -- -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$WIN_WORK/qt-configure.log" 2>&1) &&
        (cd "$src/build" && cmake --build . --parallel "$WIN_JOBS" >"$WIN_WORK/qt-build.log" 2>&1 &&
            cmake --install . >/dev/null)
}

win_build_gtest() {
    cmake -S /usr/src/googletest -B "$WIN_WORK/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$WIN_PREFIX" -DBUILD_SHARED_LIBS=OFF \
        -Dgtest_force_shared_crt=ON >/dev/null &&
        cmake --build "$WIN_WORK/gtest" -j"$WIN_JOBS" >/dev/null && cmake --install "$WIN_WORK/gtest" >/dev/null
}

# CLI11 and nlohmann_json are headers only: Debian's headers and CMake files serve from a copy in the prefix.
win_copy_headers() {
    mkdir -p "$WIN_PREFIX/include" "$WIN_PREFIX/share/cmake"
    local d
    for d in CLI nlohmann; do
        [ -d "/usr/include/$d" ] && cp -r "/usr/include/$d" "$WIN_PREFIX/include/"
    done
    for d in /usr/share/cmake/nlohmann_json /usr/lib/cmake/CLI11 /usr/share/cmake/CLI11; do
        [ -d "$d" ] && cp -r "$d" "$WIN_PREFIX/share/cmake/"
    done
    return 0
}

# Whether the cache holds every library for the current key already (nothing to download or build).
win_cache_ready() {
    local pkg lib
    for pkg in "${WIN_SOURCE_PACKAGES[@]}"; do
        [ -n "$(win_dsc "$pkg" 2>/dev/null)" ] || return 1
    done
    local prefix=$WIN_CACHE/prefix-$(win_cache_key)
    for lib in headers gtest pcre2 sqlite icu qt; do
        [ "$(head -1 "$prefix/.stamps/$lib" 2>/dev/null)" = "$(win_recipe_key "$lib")" ] || return 1
    done
}

# Sets WIN_PREFIX to a complete prefix, building what its stamps say is missing.
win_ensure_deps() {
    WIN_JOBS=${LINDQUAY_WINDOWS_JOBS:-$(nproc 2>/dev/null || echo 2)}
    win_fetch_sources || return 1
    local key
    key=$(win_cache_key)
    WIN_PREFIX=$WIN_CACHE/prefix-$key
    WIN_WORK=$WIN_CACHE/work-$key
    export LINDQUAY_WINDOWS_PREFIX=$WIN_PREFIX
    win_build_missing headers gtest pcre2 sqlite icu qt || return 1
    rm -rf "$WIN_WORK"
}

win_build_missing() {
    local lib start recipe
    for lib in "$@"; do
        recipe=$(win_recipe_key "$lib")
        [ "$(head -1 "$WIN_PREFIX/.stamps/$lib" 2>/dev/null)" = "$recipe" ] && continue
        as_root mkdir -p "$WIN_PREFIX/.stamps" "$WIN_WORK"
        start=$(date +%s)
        echo "tools/windows: building $lib for Windows into $WIN_PREFIX" >&2
        case $lib in
        headers) win_copy_headers ;;
        gtest) win_build_gtest ;;
        pcre2) win_build_pcre2 ;;
        sqlite) win_build_sqlite ;;
        icu) win_build_icu ;;
        qt) win_build_qt ;;
        esac || {
            echo "tools/windows: building $lib failed (logs in $WIN_WORK)" >&2
            return 1
        }
        printf '%s\n%s s\n' "$recipe" "$(($(date +%s) - start))" >"$WIN_PREFIX/.stamps/$lib"
        echo "tools/windows: $lib built in $(($(date +%s) - start)) s" >&2
    done
}
