#!/usr/bin/env bash
# The Debian package, built by cpack from a Release tree of its own: its
# control fields, its files (owned by root, binaries stripped and without
# sanitizers), dependencies that are exactly the packages of the libraries
# the binaries load, a machine-readable copyright and a changelog of this
# version, a menu entry and metadata that their validators accept, what
# lintian says of it, and the program unpacked from it starting under Xvfb
# with the sequencer stand-in and closing cleanly. Nothing is installed on
# the system.
#
# CTest passes (packaging/CMakeLists.txt) what e2e/lib.sh wants and
#   VELMORA_CMAKE VELMORA_CPACK VELMORA_SOURCE_DIR VELMORA_ICON_SIZES
#   VELMORA_RELEASE_DIR  the Release tree, kept between runs
#   VELMORA_DEB_DIR      where the .deb and its unpacked tree (root/) go,
#                        emptied first; VELMORA_BIN is root/usr/bin/velmora
# shellcheck source=../../e2e/lib.sh
source "$VELMORA_SOURCE_DIR/e2e/lib.sh"
# shellcheck source=files.sh
source "$(dirname "$0")/files.sh"

for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture readelf xprop desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is missing (scripts/install-deps.sh test)"
done

release=$VELMORA_RELEASE_DIR
"$VELMORA_CMAKE" -S "$VELMORA_SOURCE_DIR" -B "$release" -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_TESTS=OFF -DVELMORA_BENCHMARKS=OFF -DVELMORA_FUZZ=OFF >"$E2E_DIR/configure.txt" 2>&1 ||
    e2e_fail "the Release tree does not configure: $(tail -n 20 "$E2E_DIR/configure.txt")"
"$VELMORA_CMAKE" --build "$release" -j"$(nproc)" >"$E2E_DIR/build.txt" 2>&1 ||
    e2e_fail "the Release tree does not build: $(tail -n 20 "$E2E_DIR/build.txt")"
rm -rf "$VELMORA_DEB_DIR"
mkdir -p "$VELMORA_DEB_DIR"
(cd "$release" && "$VELMORA_CPACK" -G DEB -B "$VELMORA_DEB_DIR") >"$E2E_DIR/cpack.txt" 2>&1 ||
    e2e_fail "cpack failed: $(tail -n 20 "$E2E_DIR/cpack.txt")"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$VELMORA_DEB_DIR/velmora_${version}_$arch.deb
[ -f "$deb" ] || e2e_fail "no $deb; cpack made: $(ls "$VELMORA_DEB_DIR")"
e2e_note "built $(basename "$deb")"

field() {
    dpkg-deb --field "$deb" "$1"
}
e2e_expect_eq "$(field Package)" velmora "Package"
e2e_expect_eq "$(field Version)" "$version" "Version"
e2e_expect_eq "$(field Architecture)" "$arch" "Architecture"
e2e_expect_eq "$(field Section)" sound "Section"
e2e_expect_eq "$(field Recommends)" "fluidsynth, fluid-soundfont-gm" "Recommends"
# Without the cache variables set, a placeholder maintainer and no homepage:
# the project has no address of its own to name.
e2e_expect_eq "$(field Maintainer)" "Velmora maintainers <maintainers@velmora.invalid>" "Maintainer"
e2e_expect_eq "$(field Homepage)" "" "Homepage"
e2e_expect_match "$(field Description)" '^small piano-roll MIDI sequencer$' "Description (first line)"

# The files, under /usr, owned by root.
dpkg-deb --contents "$deb" >"$E2E_DIR/contents.txt"
awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $1, $2, $6 }' "$E2E_DIR/contents.txt" | sort -k3 >"$E2E_DIR/files.txt"
velmora_expected_files "$VELMORA_ICON_SIZES" |
    sed 's/^755 /-rwxr-xr-x root\/root /; s/^644 /-rw-r--r-- root\/root /' >"$E2E_DIR/expected-files.txt"
diff -u "$E2E_DIR/expected-files.txt" "$E2E_DIR/files.txt" >"$E2E_DIR/files.diff" ||
    e2e_fail "the package's files differ (see $E2E_DIR/files.diff): $(head -n 20 "$E2E_DIR/files.diff")"
awk '$1 ~ /^d/ && ($2 != "root/root" || $6 !~ /^\.\/usr\//) && $6 != "./"' "$E2E_DIR/contents.txt" >"$E2E_DIR/odd-dirs.txt"
[ ! -s "$E2E_DIR/odd-dirs.txt" ] || e2e_fail "folders outside /usr or not owned by root: $(cat "$E2E_DIR/odd-dirs.txt")"

root=$VELMORA_DEB_DIR/root
dpkg-deb --extract "$deb" "$root"

# Depends names exactly the packages that hold the libraries the binaries
# need, found here without dpkg-shlibdeps; none of them is a sanitizer's.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for program in velmora velmora-smf; do
    binary=$root/usr/bin/$program
    ! readelf -S "$binary" | grep -q '\.symtab' || e2e_fail "$program is not stripped"
    ! readelf -S "$binary" | grep -q '\.comment' || e2e_fail "$program keeps the compiler's .comment section"
    readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
done | sort -u >"$E2E_DIR/needed.txt"
[ -s "$E2E_DIR/needed.txt" ] || e2e_fail "the binaries need no library?"
! grep -E 'lib(a|ub|t)san' "$E2E_DIR/needed.txt" || e2e_fail "a packaged binary is built with a sanitizer"
while read -r soname; do
    owner=$(dpkg -S "*/$soname" 2>/dev/null | awk -F': ' -v lib="/lib/$multiarch/$soname" \
        '$2 == lib || $2 == "/usr" lib { sub(/:.*/, "", $1); print $1; exit }' || true)
    [ -n "$owner" ] || e2e_fail "no installed package holds $soname"
    echo "$owner"
done <"$E2E_DIR/needed.txt" >"$E2E_DIR/needed-packages.unsorted.txt"
sort -u "$E2E_DIR/needed-packages.unsorted.txt" >"$E2E_DIR/needed-packages.txt"
field Depends | tr ',' '\n' | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u >"$E2E_DIR/depends.txt"
diff -u "$E2E_DIR/needed-packages.txt" "$E2E_DIR/depends.txt" >"$E2E_DIR/depends.diff" ||
    e2e_fail "Depends is not the packages of the libraries needed (see $E2E_DIR/depends.diff): $(cat "$E2E_DIR/depends.diff")"
e2e_note "Depends: $(field Depends)"

# The licence and the release notes, where Debian looks for them.
doc=$root/usr/share/doc/velmora
e2e_expect_eq "$(head -n 1 "$doc/copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "the copyright file's format"
grep -q '^License: GPL-3+$' "$doc/copyright" || e2e_fail "the copyright file names no GPL-3+ licence"
e2e_expect_eq "$(zcat "$doc/changelog.gz" | head -n 1)" "velmora ($version) unstable; urgency=medium" \
    "the changelog's first line"

# The menu entry and the metadata as packaged.
desktop-file-validate "$root/usr/share/applications/$VELMORA_APP_ID.desktop" >"$E2E_DIR/desktop.txt" 2>&1 ||
    e2e_fail "desktop-file-validate: $(cat "$E2E_DIR/desktop.txt")"
[ ! -s "$E2E_DIR/desktop.txt" ] || e2e_fail "desktop-file-validate warns: $(cat "$E2E_DIR/desktop.txt")"
appstreamcli validate --no-net "$root/usr/share/metainfo/$VELMORA_APP_ID.metainfo.xml" >"$E2E_DIR/metainfo.txt" 2>&1 ||
    e2e_fail "appstreamcli validate: $(cat "$E2E_DIR/metainfo.txt")"

# lintian judges the package as Debian's archive would: no error and no
# warning, even at its pedantic level, and none of the notes on hardening
# and stripping that Debian's own build tools would have avoided. (Its
# spell check reads words out of any bytes in the binary, the built-in
# images among them, so other notes are only shown.)
if command -v lintian >/dev/null; then
    lintian --pedantic --display-info --fail-on error,warning "$deb" >"$E2E_DIR/lintian.txt" 2>"$E2E_DIR/lintian-stderr.txt" ||
        e2e_fail "lintian: $(head -n 20 "$E2E_DIR/lintian.txt" "$E2E_DIR/lintian-stderr.txt")"
    ! grep -E '^[EW]: ' "$E2E_DIR/lintian.txt" || e2e_fail "lintian finds errors or warnings (see $E2E_DIR/lintian.txt)"
    ! grep -E ' (binary-has-unneeded-section|hardening-[a-z-]*) ' "$E2E_DIR/lintian.txt" ||
        e2e_fail "lintian finds the binaries unhardened or unstripped (see $E2E_DIR/lintian.txt)"
    e2e_note "lintian --pedantic --display-info: $(grep -c . "$E2E_DIR/lintian.txt") notes (see $E2E_DIR/lintian.txt)"
else
    e2e_note "lintian is not installed; the package is not checked with it (scripts/install-deps.sh test)"
fi

# The unpacked tool reads a file of the corpus.
out=$("$root/usr/bin/velmora-smf" dump "$VELMORA_CORPUS_DIR/jazzsoft__test-c-major-scale.mid") ||
    e2e_fail "the packaged velmora-smf cannot read a corpus file"
e2e_expect_match "$(sed -n 4p <<<"$out")" '^events [1-9][0-9]*$' "velmora-smf dump, fourth line"

# The unpacked program starts, shows a window whose class the menu entry
# names, and closes cleanly.
e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle
wm_class=$(xprop -id "$E2E_WINDOW" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
startup=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$VELMORA_APP_ID.desktop")
e2e_expect_eq "$wm_class" "$startup" "the window's class and the menu entry's StartupWMClass"
shot=$(e2e_screenshot window)
[ "$(convert "$shot" -format %k info:)" -gt 1 ] || e2e_fail "the window shows a single colour (see $shot)"
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
