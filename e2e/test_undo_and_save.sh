#!/usr/bin/env bash
# Nothing the user does loses the song, in the real program: after Open and
# Ctrl+Z the song shown is the one from before, which belongs to no file, so
# Ctrl+S asks for one and leaves the opened file as it was; and Ctrl+Z
# pressed while a drag still holds its note ends the drag first, so that
# the undo history still reaches the start.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

[ -n "${VELMORA_SMF_BIN:-}" ] || e2e_fail "VELMORA_SMF_BIN is not set; run the test through ctest"
[ -n "${VELMORA_CORPUS_DIR:-}" ] || e2e_fail "VELMORA_CORPUS_DIR is not set; run the test through ctest"

original=$VELMORA_CORPUS_DIR/tonejs__bach_format0.mid
song=$E2E_WORK/song.mid
cp "$original" "$song"
chmod u+w "$song"
read -r bx by <<<"$E2E_NOTE_B"

# Saves through the dialog that the key (ctrl+s, ctrl+shift+s) must show.
#   save_through_dialog KEY PATH
save_through_dialog() {
    e2e_key "$1"
    e2e_wait_dialog "Save File"
    e2e_key ctrl+a
    e2e_type_path "$2"
    e2e_key Return
    e2e_wait_dialog_gone "Save File"
    [ -f "$2" ] || e2e_fail "nothing was saved under $2"
}
# The length in ticks of each note of a file, one a line.
note_lengths() {
    e2e_notes_of "$1" | awk '$2 == "NoteOn" { on[$4] = $1 } $2 == "NoteOff" { print $1 - on[$4] }'
}

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# A one-note song, then Open: Ctrl+Z brings the one note back, and with it
# no file, so Ctrl+S asks; the opened file is left as it was.
e2e_click_on "$E2E_NOTE_A" 3
e2e_wait_idle
e2e_open_file "$song"
e2e_click_on "$E2E_MENU_BAR_EMPTY" # the File menu stays open after its command
e2e_wait_idle
e2e_key ctrl+z
e2e_wait_idle
e2e_key ctrl+s
e2e_wait_dialog "Save File"
e2e_key Escape
e2e_wait_dialog_gone "Save File"
cmp -s "$original" "$song" || e2e_fail "Ctrl+S after undoing Open wrote over the opened file"

# A second note, dragged by its end; Ctrl+Z while the button is held takes
# the drag back. The rest of the drag, on over the grid and up a few rows,
# does nothing: both notes stay eighths (240 ticks).
e2e_click_on "$E2E_NOTE_B" 3
e2e_wait_idle
e2e_move $((bx + 25)) "$by"
e2e_wait_idle
xdotool mousedown 1 || e2e_fail "could not press the button"
e2e_wait_idle
for dx in 35 45; do
    e2e_move $((bx + dx)) "$by"
    e2e_wait_idle
done
# Without --clearmodifiers, which would let go of the button.
xdotool key ctrl+z || e2e_fail "could not press ctrl+z"
e2e_wait_idle
for dx in 65 85; do
    e2e_move $((bx + dx)) $((by - 40))
    e2e_wait_idle
done
xdotool mouseup 1 || e2e_fail "could not release the button"
e2e_wait_idle
e2e_screenshot after-drag >/dev/null
save_through_dialog ctrl+s "$E2E_WORK/two notes.mid"
e2e_expect_eq "$(note_lengths "$E2E_WORK/two notes.mid" | tr '\n' ' ')" "240 240 " "the notes' lengths"

# The history still reaches the start: the empty song the program began
# with. (The song now belongs to the file just saved; Save As asks anew.)
for _ in 1 2 3; do
    e2e_key ctrl+z
    e2e_wait_idle
done
save_through_dialog ctrl+shift+s "$E2E_WORK/start.mid"
e2e_expect_eq "$(note_lengths "$E2E_WORK/start.mid" | wc -l)" 0 "notes after undoing back to the start"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
