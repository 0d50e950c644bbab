#!/usr/bin/env bash
# `cmake --install` of this build tree into a scratch DESTDIR: exactly the
# expected files with their modes, a menu entry and metadata that the
# freedesktop and AppStream validators accept and that point at each other,
# icons of the sizes their folders name that are what the SVG renders to, and a
# velmora-smf whose --help and usage errors say what its manual page says.
#
# CTest passes (packaging/CMakeLists.txt):
#   VELMORA_CMAKE VELMORA_BUILD_DIR VELMORA_INSTALL_PREFIX VELMORA_SOURCE_DIR VELMORA_ICON_SIZES
set -euo pipefail
# shellcheck source=files.sh
source "$(dirname "$0")/files.sh"

fail() {
    echo "FAIL [test_install]: $*" >&2
    exit 1
}

for tool in desktop-file-validate appstreamcli rsvg-convert identify compare man; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh test)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
prefix=$root$VELMORA_INSTALL_PREFIX

DESTDIR=$root "$VELMORA_CMAKE" --install "$VELMORA_BUILD_DIR" >"$work/install.txt" 2>&1 ||
    fail "cmake --install failed: $(tail -n 5 "$work/install.txt")"

# Every file, its mode, and nothing outside the prefix.
expected=$work/expected.txt
velmora_expected_files "$VELMORA_ICON_SIZES" >"$expected"
(cd "$prefix" && find . ! -type d -printf '%m %P\n') | sort -k2 >"$work/installed.txt"
diff -u "$expected" "$work/installed.txt" >"$work/files.diff" ||
    fail "installed files differ from the expected list: $(cat "$work/files.diff")"
outside=$(find "$root" ! -type d ! -path "$prefix/*")
[ -z "$outside" ] || fail "files installed outside $VELMORA_INSTALL_PREFIX: $outside"

# The menu entry and the metadata pass their validators, alone and together.
desktop=$prefix/share/applications/$VELMORA_APP_ID.desktop
desktop-file-validate "$desktop" >"$work/desktop.txt" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop.txt")"
[ ! -s "$work/desktop.txt" ] || fail "desktop-file-validate warns: $(cat "$work/desktop.txt")"
appstreamcli validate --no-net "$prefix/share/metainfo/$VELMORA_APP_ID.metainfo.xml" >"$work/metainfo.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/metainfo.txt")"
appstreamcli validate-tree --no-net "$prefix" >"$work/tree.txt" 2>&1 ||
    fail "appstreamcli validate-tree (the metadata and the menu entry together): $(cat "$work/tree.txt")"

# The entry starts the installed program with the one file a file manager
# gives it, is offered for MIDI files as the metadata says, shows the
# installed icon and sits in the audio categories.
entry() {
    sed -n "s/^$1=//p" "$desktop"
}
[ "$(entry Name)" = Velmora ] || fail "Name is '$(entry Name)'"
[ "$(entry Exec)" = "velmora %f" ] || fail "Exec is '$(entry Exec)', expected the program with one file"
[ -x "$prefix/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec names no installed program"
[ "$(entry MimeType)" = "audio/midi;audio/x-midi;" ] || fail "MimeType is '$(entry MimeType)'"
metainfo=$prefix/share/metainfo/$VELMORA_APP_ID.metainfo.xml
provided=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1;:p' "$metainfo" | tr -d '\n')
[ "$provided" = "$(entry MimeType)" ] || fail "the metadata provides '$provided', the entry '$(entry MimeType)'"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the metadata names no licence"
[ "$(entry Icon)" = velmora ] || fail "Icon is '$(entry Icon)'"
[ "$(entry Categories)" = "AudioVideo;Audio;Midi;Sequencer;" ] || fail "Categories is '$(entry Categories)'"

# Each PNG has the size of its folder and is what the SVG renders to now.
for size in $VELMORA_ICON_SIZES; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/velmora.png
    got=$(identify -format '%wx%h' "$png")
    [ "$got" = "${size}x$size" ] || fail "the ${size}x$size icon is $got"
    rsvg-convert --width "$size" --height "$size" "$VELMORA_SOURCE_DIR/packaging/icons/velmora.svg" \
        --output "$work/render-$size.png"
    differing=$(compare -metric AE -fuzz 2% "$png" "$work/render-$size.png" null: 2>&1 || true)
    [ "$differing" = 0 ] ||
        fail "the ${size}x$size icon is not what velmora.svg renders to ($differing pixels differ): run packaging/icons/render.sh"
done

# velmora-smf --help and the manual page: the same synopsis, the same
# commands with the same descriptions, the same exit status.
smf=$prefix/bin/velmora-smf
"$smf" --help >"$work/help.txt" 2>"$work/help-err.txt" || fail "velmora-smf --help failed: $(cat "$work/help-err.txt")"
[ ! -s "$work/help-err.txt" ] || fail "velmora-smf --help wrote to stderr: $(cat "$work/help-err.txt")"
# The usage block is the help up to its first empty line.
sed '/^$/q' "$work/help.txt" | sed '/^$/d' >"$work/usage.txt"
sed 's/^usage: //; s/^ *//' "$work/usage.txt" >"$work/help-synopsis.txt"
[ "$(wc -l <"$work/help-synopsis.txt")" -eq 3 ] || fail "the help's usage block is: $(cat "$work/usage.txt")"

LC_ALL=C MANWIDTH=1000 man -l "$prefix/share/man/man1/velmora-smf.1.gz" >"$work/man.txt" 2>"$work/man-err.txt" ||
    fail "man cannot show velmora-smf.1: $(cat "$work/man-err.txt")"
# Lines of a section (headings stand at the left margin), without the indent.
man_section() {
    awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside && NF' "$work/man.txt"
}
man_section SYNOPSIS | sed 's/^ *//' >"$work/man-synopsis.txt"
diff -u "$work/man-synopsis.txt" "$work/help-synopsis.txt" >"$work/synopsis.diff" ||
    fail "the help's synopsis differs from the manual page's: $(cat "$work/synopsis.diff")"

# Help items are "  TERM  description"; the manual page sets its terms at the
# section indent with the description beside them.
grep -E '^  [^ ]' "$work/help.txt" | sed -E 's/^  //' >"$work/help-items.txt"
man_section COMMANDS | grep -E '^ {7}[^ ]' | sed -E 's/^ {7}//' >"$work/man-items.txt"
terms() {
    sed -E 's/ {2,}.*//' "$1"
}
[ "$(terms "$work/help-items.txt")" = "$(terms "$work/man-items.txt")" ] ||
    fail "the commands differ: help '$(terms "$work/help-items.txt" | tr '\n' ,)', manual page '$(terms "$work/man-items.txt" | tr '\n' ,)'"
[ "$(wc -l <"$work/help-items.txt")" -eq 4 ] || fail "the help lists: $(cat "$work/help-items.txt")"
while IFS= read -r item; do
    term=$(sed -E 's/ {2,}.*//' <<<"$item")
    said=$(sed -E 's/^ *//' <<<"${item#"$term"}")
    page=$(grep -F -- "$term " "$work/man-items.txt" | head -n 1)
    page=$(sed -E 's/^ *//' <<<"${page#"$term"}")
    [[ ${page,,} == "${said,,}"* ]] || fail "$term: the help says '$said', the manual page '$page'"
done <"$work/help-items.txt"

help_status=$(sed -n '/^Exit status: /,$p' "$work/help.txt" | tr '\n' ' ' | sed -E 's/^Exit status: //; s/ +/ /g; s/ $//')
man_status=$(man_section 'EXIT STATUS' | tr '\n' ' ' | sed -E 's/^ +//; s/ +/ /g')
[ -n "$help_status" ] || fail "the help says nothing of the exit status"
[[ $man_status == "$help_status"* ]] ||
    fail "exit status: the help says '$help_status', the manual page '$man_status'"

# Usage errors: status 1, nothing on stdout, the usage block on stderr.
while IFS= read -r arguments; do
    status=0
    # shellcheck disable=SC2086 # the arguments are split on purpose
    "$smf" $arguments >"$work/out.txt" 2>"$work/err.txt" || status=$?
    [ "$status" -eq 1 ] || fail "velmora-smf $arguments: exit status $status, expected 1"
    [ ! -s "$work/out.txt" ] || fail "velmora-smf $arguments wrote to stdout: $(cat "$work/out.txt")"
    diff -u "$work/usage.txt" "$work/err.txt" >"$work/usage.diff" ||
        fail "velmora-smf $arguments: stderr is not the usage: $(cat "$work/usage.diff")"
done <<'END'

frobnicate
dump
dump a.mid b.mid
convert a.mid
--help extra
-h
END
