# Installs the Debian packages that are missing. Sourced by tools/run, tools/test and tools/bench.
# usage: ensure_packages PACKAGE...
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}" -qq; } >&2 || return 1
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        echo "Installing with sudo: ${missing[*]}" >&2
        { sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive "${apt[@]}" -qq; } >&2 || return 1
    else
        echo "These Debian packages are missing. Install them, then run this again:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
}

# qt6-translations-l10n: Qt's own dialogs and buttons in the desktop's language (the window loads qtbase_*.qm).
# libacl1-dev: a rewrite keeps the file's access control list; acl and attr: the tests set and read lists and
# extended attributes with their tools.
BUILD_PACKAGES=(build-essential cmake pkg-config qt6-base-dev qt6-translations-l10n libsqlite3-dev libicu-dev
    libpcre2-dev libgtest-dev scdoc nlohmann-json3-dev libacl1-dev acl attr)
# The style checker tools/test runs (tools/format): Debian 12's clang-format, pinned to its version; and
# clang-query for tools/check-paths.
FORMAT_PACKAGES=(clang-format-14 clang-tools-14)
CLANG_FORMAT=clang-format-14
# tools/package and the package test: cpack's shlibdeps (dpkg-dev), the checkers of the package, its man pages
# and its completions.
PACKAGE_PACKAGES=(dpkg-dev file lintian appstream desktop-file-utils man-db zsh)

# tools/measure-detection: Python, and gettext's msgunfmt for the Chinese messages it makes its GBK texts from.
MEASURE_PACKAGES=(python3 gettext)

# The libFuzzer targets tools/test builds when clang is there: clang with its runtime libraries.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Configures and builds into the given folder with the given extra CMake arguments.
build_tree() {
    local dir=$1
    shift
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    cmake -S "$ROOT" -B "$dir" "$@" >/dev/null || return 1
    cmake --build "$dir" -j "$jobs" || return 1
}

# tools/windows: the MinGW-w64 cross compiler (posix threads), Wine to run and test the programs, NSIS for the
# installer, zip for the portable archive, Xvfb and a CJK font for the window's screenshot, dpkg-dev for
# dpkg-source (the dependencies are built from Debian's source packages), ninja, and the host's Qt tools and
# GoogleTest sources that the cross build takes from Debian.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis zip xvfb
    fonts-wqy-microhei dpkg-dev ninja-build qt6-base-dev-tools googletest)
