#!/usr/bin/env bash
# No work lost at quit, in the real program: with a changed song the window
# manager's close asks "Save changes before closing?" in the window and
# keeps it open; Escape (Cancel) goes back to the song, D (Don't Save) ends
# with status 0 and writes nothing, S (Save) writes the song's file and
# ends; without a file, Return (Save) offers "untitled.mid" in the save
# dialog. An unchanged song, just opened, closes at once.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

[ -n "${VELMORA_SMF_BIN:-}" ] || e2e_fail "VELMORA_SMF_BIN is not set; run the test through ctest"
[ -n "${VELMORA_CORPUS_DIR:-}" ] || e2e_fail "VELMORA_CORPUS_DIR is not set; run the test through ctest"

read -r middle_x middle_y <<<"$E2E_WINDOW_MIDDLE"

# Whether the question stands over the song: the middle of the window is no
# longer what the song alone shows there.
#   asked SCREENSHOT-WITHOUT NAME
asked() {
    local shot
    shot=$(e2e_screenshot "$2")
    [ "$(e2e_pixel "$1" "$middle_x" "$middle_y")" != "$(e2e_pixel "$shot" "$middle_x" "$middle_y")" ]
}

# The close of a window manager, answered with a key once the question is
# up; the program is still running then.
#   close_and_answer KEY NAME
close_and_answer() {
    local before
    before=$(e2e_screenshot "before-$2")
    e2e_close_window
    e2e_wait_idle
    asked "$before" "question-$2" || e2e_fail "no question after the close ($2; see $E2E_DIR)"
    _e2e_running || e2e_fail "the program ended before the question was answered ($2)"
    e2e_key "$1"
}

# Notes of a file, one line each, for comparing what was saved.
notes() {
    e2e_notes_of "$1" | wc -l
}

e2e_start_xvfb

# A new song with a note: Cancel, then Don't Save.
e2e_start_velmora
e2e_wait_window
e2e_wait_idle
e2e_click_on "$E2E_NOTE_A" 3
e2e_wait_idle
e2e_move 1000 700
e2e_wait_idle
close_and_answer Escape cancel
e2e_wait_idle
_e2e_running || e2e_fail "Cancel ended the program"
shot=$(e2e_screenshot after-cancel)
read -r note_x note_y <<<"$E2E_NOTE_A"
e2e_expect_eq "$(e2e_pixel "$shot" $((note_x + 10)) "$note_y")" "0,0,255" "the note after Cancel (see $shot)"
close_and_answer d dont-save
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status after Don't Save"
[ -z "$(find "$E2E_WORK" -name '*.mid')" ] || e2e_fail "Don't Save wrote a file: $(find "$E2E_WORK" -name '*.mid')"

# A song with its file: opened and closed unchanged, it ends at once.
song=$E2E_WORK/song.mid
cp "$VELMORA_CORPUS_DIR/jazzsoft__test-c-major-scale.mid" "$song"
chmod u+w "$song" # the corpus is read-only, and so would the copy be
e2e_start_velmora "$E2E_DEFAULT_PORTS" "$song"
e2e_wait_window
e2e_wait_idle
e2e_close_window
e2e_wait_exit 20
e2e_expect_eq "$E2E_STATUS" 0 "exit status of an unchanged song"

# Changed, Save writes the file and the program ends.
before=$(notes "$song")
e2e_start_velmora "$E2E_DEFAULT_PORTS" "$song"
e2e_wait_window
e2e_wait_idle
e2e_click_on "$E2E_NOTE_A" 3
e2e_wait_idle
e2e_move 1000 700
e2e_wait_idle
close_and_answer s save
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status after Save"
e2e_expect_eq "$(notes "$song")" $((before + 2)) "note events in the saved file"

# Without a file, Save asks for one and offers "untitled.mid" in the
# dialog's folder; taken as offered, the song is written there.
e2e_start_velmora
e2e_wait_window
e2e_wait_idle
e2e_click_on "$E2E_NOTE_A" 3
e2e_wait_idle
e2e_move 1000 700
e2e_wait_idle
close_and_answer Return untitled
e2e_wait_dialog "Save File"
e2e_key Return
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status after Save through the dialog"
untitled=$(find "$E2E_WORK" -name untitled.mid)
[ -n "$untitled" ] || e2e_fail "nothing was saved as untitled.mid"
e2e_expect_eq "$(notes "$untitled")" 2 "note events in untitled.mid"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
