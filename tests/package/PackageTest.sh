#!/usr/bin/env bash
# Builds lindquay_VERSION_ARCH.deb with tools/package and checks its control fields and its file list.
# usage: PackageTest.sh SOURCE_DIR WORK_DIR VERSION (the package's build tree is WORK_DIR/tree)
set -euo pipefail
root=$1 work=$2 version=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Everything but the build tree goes, so that nothing of an earlier run is checked again.
mkdir -p "$work"
find "$work" -mindepth 1 -maxdepth 1 ! -name tree -exec rm -rf {} +
"$root/tools/package" --out "$work" --tree "$work/tree" >"$work/package.log" 2>&1 || {
    cat "$work/package.log" >&2
    echo "FAIL: tools/package failed" >&2
    exit 1
}
arch=$(dpkg --print-architecture)
deb=$work/lindquay_${version}_$arch.deb
[ -f "$deb" ] || { echo "FAIL: no $deb" >&2; ls "$work" >&2; exit 1; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lindquay ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is no name <address>"
[[ $(field Installed-Size) =~ ^[0-9]+$ ]] || fail "Installed-Size is '$(field Installed-Size)'"
[ "$(field Description | head -n1)" = "batch work on the lines of many text files" ] ||
    fail "the synopsis is '$(field Description | head -n1)'"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"
# Depends comes from dpkg-shlibdeps: every library the binaries link, each with the version its symbols need.
depends=$(field Depends)
for lib in libc6 'libstdc\+\+6' libgcc-s1 libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 'libicu[0-9]+'; do
    [[ ", $depends," =~ ,\ $lib\ \(\>=\ [^\)]+\), ]] || fail "Depends has no versioned $lib: $depends"
done
for lib in libasan libubsan libgtest libqt6test; do
    [[ $depends != *$lib* ]] || fail "Depends names $lib: $depends"
done
recommends=$(field Recommends)
[[ ", $recommends," == *", qt6-translations-l10n,"* ]] || fail "Recommends lacks qt6-translations-l10n: $recommends"
[[ $recommends == *fonts-wqy-microhei* ]] || fail "Recommends no CJK font: $recommends"

# The files, their owners and modes.
dpkg-deb -c "$deb" >"$work/contents"
cat >"$work/expected" <<'LIST'
/usr/bin/lindquay
/usr/bin/lindquay-cli
/usr/share/applications/lindquay.desktop
/usr/share/bash-completion/completions/lindquay-cli
/usr/share/doc/lindquay/CHANGELOG.md.gz
/usr/share/doc/lindquay/LICENSE.gz
/usr/share/doc/lindquay/README.md.gz
/usr/share/doc/lindquay/changelog.gz
/usr/share/doc/lindquay/copyright
/usr/share/icons/hicolor/scalable/apps/lindquay.svg
/usr/share/lintian/overrides/lindquay
/usr/share/man/man1/lindquay-cli.1.gz
/usr/share/man/man1/lindquay.1.gz
/usr/share/metainfo/org.quorvane.lindquay.metainfo.xml
/usr/share/zsh/vendor-completions/_lindquay-cli
LIST
awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' "$work/contents" | sort >"$work/files"
diff -u "$work/expected" "$work/files" >"$work/files.diff" || fail "file list differs:
$(cat "$work/files.diff")"
while read -r mode owner _ _ _ path; do
    [ "$owner" = root/root ] || fail "$path belongs to $owner"
    case "$mode:$path" in
    d*) [ "$mode" = drwxr-xr-x ] || fail "folder $path has mode $mode" ;;
    *:./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || fail "$path has mode $mode" ;;
    *) [ "$mode" = -rw-r--r-- ] || fail "$path has mode $mode" ;;
    esac
done <"$work/contents"
dpkg-deb --ctrl-tarfile "$deb" | tar -x -O ./md5sums | awk '{ print "/" $2 }' | sort >"$work/md5files"
diff -q "$work/expected" "$work/md5files" >/dev/null || fail "md5sums does not list exactly the files"

# What the files hold: stripped binaries, a Debian changelog and metainfo of this version.
dpkg-deb -x "$deb" "$work/root"
for binary in "$work/root/usr/bin/"*; do
    sections=$(readelf -S -W "$binary")
    for section in .symtab .debug_info .comment; do
        [[ $sections != *" $section "* ]] || fail "$(basename "$binary") keeps $section"
    done
done
changelog_version=$(zcat "$work/root/usr/share/doc/lindquay/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] || fail "changelog.gz is for '$changelog_version'"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" \
    "$work/root/usr/share/metainfo/org.quorvane.lindquay.metainfo.xml" || fail "the metainfo has no release $version"
grep -qx "Exec=lindquay %F" "$work/root/usr/share/applications/lindquay.desktop" ||
    fail "the desktop entry starts no lindquay with the files it is given"
grep -q "^MimeType=.*text/plain;" "$work/root/usr/share/applications/lindquay.desktop" ||
    fail "the desktop entry is not offered for text files"
cmp -s <(zcat "$work/root/usr/share/doc/lindquay/README.md.gz") "$root/README.md" || fail "README.md.gz is not README.md"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed for $deb" >&2
    exit 1
fi
echo "$deb: control fields and $(wc -l <"$work/files") files as expected"
