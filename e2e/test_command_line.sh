#!/usr/bin/env bash
# The command line, and what the window shows of a song at start. --help and
# --version print and end without a display or the sequencer; anything else
# but one file is a usage error. `velmora FILE` opens the file as File > Open
# would and shows its notes; a file that cannot be read is reported in the
# window over an empty song. The window carries the packaged icon. Then the
# README's pictures: the hint over an empty track that names the tracks with
# notes, and the Track menu on a score of sixteen tracks.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

[ -n "${VELMORA_CORPUS_DIR:-}" ] || e2e_fail "VELMORA_CORPUS_DIR is not set; run the test through ctest"

# Runs the program without a display, so that only what the command line
# prints can come of it; its output is left in E2E_STDOUT and E2E_STDERR.
#   without_display STATUS ARGUMENTS...
without_display() {
    local status=$1
    shift
    rm -f "$E2E_LOG"
    local got=0
    env -u DISPLAY -u WAYLAND_DISPLAY VELMORA_SEQ_LOG="$E2E_LOG" LD_PRELOAD="$VELMORA_PRELOAD" \
        "$VELMORA_BIN" "$@" >"$E2E_STDOUT" 2>"$E2E_STDERR" || got=$?
    e2e_expect_eq "$got" "$status" "velmora $*: exit status"
    [ ! -e "$E2E_LOG" ] || e2e_fail "velmora $* opened the sequencer: $(cat "$E2E_LOG")"
}

usage="usage: velmora [FILE]
       velmora --help | --version"
without_display 0 --help
[ ! -s "$E2E_STDERR" ] || e2e_fail "--help wrote to stderr: $(cat "$E2E_STDERR")"
e2e_expect_eq "$(head -n 2 "$E2E_STDOUT")" "$usage" "the usage that --help begins with"
grep -q -- '^  --version  ' "$E2E_STDOUT" || e2e_fail "--help says nothing of --version: $(cat "$E2E_STDOUT")"
grep -q '^Exit status: ' "$E2E_STDOUT" || e2e_fail "--help says nothing of the exit status: $(cat "$E2E_STDOUT")"
without_display 0 --version
[ ! -s "$E2E_STDERR" ] || e2e_fail "--version wrote to stderr: $(cat "$E2E_STDERR")"
e2e_expect_match "$(cat "$E2E_STDOUT")" '^velmora [0-9]+\.[0-9]+\.[0-9]+$' "what --version prints"
# Usage errors: status 2, nothing on stdout, the usage on stderr.
while IFS= read -r arguments; do
    # shellcheck disable=SC2086 # the arguments are split on purpose
    without_display 2 $arguments
    [ ! -s "$E2E_STDOUT" ] || e2e_fail "velmora $arguments wrote to stdout: $(cat "$E2E_STDOUT")"
    e2e_expect_eq "$(cat "$E2E_STDERR")" "$usage" "velmora $arguments: standard error"
done <<'END'
--bogus
-h
--help --version
--version extra
one.mid two.mid
END
without_display 2 ""

# A file that names itself like an option follows "--"; it is opened, and
# since there is no such file, the failure is shown in the window.
e2e_start_xvfb
e2e_start_velmora "$E2E_DEFAULT_PORTS" -- "--missing.mid"
e2e_wait_window
e2e_wait_idle
shot=$(e2e_screenshot missing-file)
read -r middle_x middle_y <<<"$E2E_WINDOW_MIDDLE"
[ "$(e2e_pixel "$shot" "$middle_x" "$middle_y")" != "250,250,250" ] ||
    e2e_fail "no message in the middle of the window (see $shot)"

# The window's icon: the packaged images from 16 to 128 px.
icon=$(xprop -id "$E2E_WINDOW" _NET_WM_ICON) || e2e_fail "xprop could not read the window's icon"
sizes=$(grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$icon" | tr '\n' ';')
e2e_expect_eq "$sizes" "Icon (16 x 16);Icon (24 x 24);Icon (32 x 32);Icon (48 x 48);Icon (64 x 64);Icon (128 x 128);" \
    "the icon's images"
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status after a file that could not be read"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"

# A file that can be read: its first note is drawn where its tick and key
# put it, outlined in blue, and nothing was asked of the user.
scale=$VELMORA_CORPUS_DIR/jazzsoft__test-c-major-scale.mid
read -r first_tick _ _ first_key _ <<<"$(e2e_notes_of "$scale" | head -n 1)"
e2e_start_velmora "$E2E_DEFAULT_PORTS" "$scale"
e2e_wait_window
e2e_wait_idle
shot=$(e2e_screenshot scale)
# Read before the first frame, the song scrolls into view as at any start.
x=$(($(e2e_tick_x "$first_tick") + 5))
y=$(e2e_key_y "$first_key")
# The outline crosses the column of pixels through the note's row.
blue=$(convert "$shot" -crop "1x24+$x+$((y - 12))" +repage -depth 8 txt:- |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
    awk '$1 < 60 && $2 < 60 && $3 > 200' | wc -l)
[ "$blue" -gt 0 ] || e2e_fail "no note of the file at $x,$y (see $shot)"
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status after the file was shown"

# A drum loop has its notes on track 10 only: the hint over the empty grid
# of track 1 names it.
e2e_start_velmora "$E2E_DEFAULT_PORTS" "$VELMORA_CORPUS_DIR/tonejs__beat.mid"
e2e_wait_window
e2e_wait_idle
e2e_move 1000 700
e2e_wait_idle
shot=$(e2e_screenshot empty-track-hint)
# The hint's pale yellow, over the grid right of the keyboard.
IFS=, read -r red green blue <<<"$(e2e_pixel "$shot" 166 36)"
if [ "$red" -lt 252 ] || [ "$green" -lt 252 ] || [ "$blue" -gt 245 ]; then
    e2e_fail "no hint at the top left of the grid: $red,$green,$blue (see $shot)"
fi
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status after the drum loop"

# The concerto's first notes on track 1 come after 28 bars: the Track menu
# tells what each track holds.
e2e_start_velmora "$E2E_DEFAULT_PORTS" "$VELMORA_CORPUS_DIR/tonejs__concerto_for_orchestra_1.mid"
e2e_wait_window
e2e_wait_idle
e2e_click_on "$E2E_TRACK_MENU"
e2e_wait_idle
e2e_move 1000 700
e2e_wait_idle
e2e_screenshot track-menu >/dev/null
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
[ ! -s "$E2E_STDOUT" ] || e2e_fail "the program wrote to stdout: $(head -c 500 "$E2E_STDOUT")"
