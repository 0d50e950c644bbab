#!/usr/bin/env bash
# File > Open and File > Save As through the real GTK file chooser, which is
# a modal transient of the main window: a corpus file is opened by typing its
# path into the dialog, saved under a new name
# (without .mid) and read back with velmora-smf; a second Save As onto that
# name asks before replacing the file.
source "$(dirname "$0")/lib.sh"

[ -n "${VELMORA_SMF_BIN:-}" ] || e2e_fail "VELMORA_SMF_BIN is not set; run the test through ctest"
[ -n "${VELMORA_CORPUS_DIR:-}" ] || e2e_fail "VELMORA_CORPUS_DIR is not set; run the test through ctest"

# Without a desktop session GTK would try to start a session bus for its
# settings store and the accessibility bridge, and complain on stderr.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# The chooser records opened files in the user's list of recent files; the
# test keeps that list to itself.
export HOME=$E2E_WORK/home XDG_DATA_HOME=$E2E_WORK/home/.local/share
mkdir -p "$XDG_DATA_HOME"

source_file=$VELMORA_CORPUS_DIR/jazzsoft__test-2-tracks-type-1.mid
[ -f "$source_file" ] || e2e_fail "corpus file missing: $source_file"
mkdir -p "$E2E_WORK/saved"
saved="$E2E_WORK/saved/two tracks"

# Where the File menu and its items are drawn, in window coordinates.
FILE_X=20 FILE_Y=10
NEW_X=25 NEW_Y=37
OPEN_X=28 OPEN_Y=60
SAVE_X=28 SAVE_Y=83
SAVE_AS_X=38 SAVE_AS_Y=106
# An empty stretch of the menu bar: a click there closes an open menu.
BAR_X=700 BAR_Y=10

# The visible window with exactly this title.
visible_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

# Waits for the dialog titled TITLE and gives it the keyboard (there is no
# window manager to do that); sets DIALOG. The pointer then leaves both
# windows, so that no tooltip of the dialog comes up under it.
wait_dialog() {
    _dialog_shown() {
        DIALOG=$(visible_window "$1")
        [ -n "$DIALOG" ]
    }
    e2e_wait_until 30 "the dialog \"$1\"" _dialog_shown "$1"
    xdotool mousemove 1270 1010 || e2e_fail "could not move the pointer away"
    xdotool windowfocus --sync "$DIALOG" || e2e_fail "could not focus the dialog \"$1\""
    e2e_wait_idle
}

# A dialog that has been answered must also leave the screen.
wait_dialog_gone() {
    _dialog_gone() { [ -z "$(visible_window "$1")" ]; }
    e2e_wait_until 30 "the dialog \"$1\" to close" _dialog_gone "$1"
}

# Types a path as a whole: typed slowly, the chooser's inline completion
# would slip characters in between.
type_path() {
    xdotool type --delay 0 --clearmodifiers -- "$1" || e2e_fail "could not type $1"
    e2e_wait_idle
}

# Opens the File menu afresh and clicks one of its items.
file_menu() {
    e2e_click "$BAR_X" "$BAR_Y"
    e2e_click "$FILE_X" "$FILE_Y"
    e2e_wait_idle
    e2e_click "$1" "$2"
}

# The chooser's location field opens on ctrl+L. A key release that arrives
# before the field is realized makes GTK print a critical warning; a person's
# release comes late enough, xdotool's at once. So the key is held for a
# moment, shorter than the X server's auto-repeat delay (660 ms).
open_location_field() {
    xdotool keydown ctrl+l || e2e_fail "could not press ctrl+l"
    sleep 0.3
    xdotool keyup ctrl+l || e2e_fail "could not release ctrl+l"
    e2e_wait_idle
}
# That warning, should the machine be too slow for the moment above.
GTK_RELEASE_RACE="gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT (widget, event)' failed"

# The question the save dialog asks before replacing a file: the program's
# one visible window that is neither the main window nor the chooser.
question_window() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$VELMORA_PID" 2>/dev/null); do
        [ "$id" != "$E2E_WINDOW" ] && [ "$id" != "$DIALOG" ] && echo "$id" && return 0
    done
    return 1
}

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# Open: the location field takes the whole path.
file_menu "$OPEN_X" "$OPEN_Y"
wait_dialog "Open File"
# The dialog belongs to the main window: a window manager keeps it above the
# main window, which cannot take input while the dialog is open.
transient=$(xprop -id "$DIALOG" WM_TRANSIENT_FOR) || e2e_fail "xprop could not read the dialog"
e2e_expect_eq "$transient" "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$E2E_WINDOW")" \
    "the open dialog's WM_TRANSIENT_FOR"
state=$(xprop -id "$DIALOG" _NET_WM_STATE) || e2e_fail "xprop could not read the dialog"
[[ $state == *_NET_WM_STATE_MODAL* ]] || e2e_fail "the open dialog is not modal: $state"
open_location_field
type_path "$source_file"
open_shot=$(e2e_screenshot open-dialog root)
e2e_key Return
wait_dialog_gone "Open File"
xdotool windowfocus "$E2E_WINDOW" 2>/dev/null || true
e2e_wait_idle
e2e_screenshot after-open >/dev/null

# Save As under a name without .mid: the name field takes a whole path.
file_menu "$SAVE_AS_X" "$SAVE_AS_Y"
wait_dialog "Save File"
e2e_key ctrl+a
type_path "$saved"
e2e_screenshot save-dialog root >/dev/null
e2e_key Return
wait_dialog_gone "Save File"
xdotool windowfocus "$E2E_WINDOW" 2>/dev/null || true
e2e_wait_idle
e2e_screenshot after-save >/dev/null

[ -f "$saved" ] || e2e_fail "nothing was saved under \"$saved\": $(ls -A "$E2E_WORK/saved")"
[ ! -e "$saved.mid" ] || e2e_fail "the saved name was given an extension"
# What the song holds after the file was opened, written out by the same
# export: the bytes must match, and reading them back gives the same song.
expected=$E2E_DIR/expected.mid
"$VELMORA_SMF_BIN" convert "$source_file" "$expected" || e2e_fail "velmora-smf could not convert $source_file"
cmp "$expected" "$saved" || e2e_fail "the saved bytes differ from the export of the opened file"
# The song read back holds the opened file's events in the same order; only
# the track they came from is not kept, as the saved file has one track.
notes_of() {
    "$VELMORA_SMF_BIN" dump "$1" >"$E2E_DIR/$2-dump.txt" || e2e_fail "velmora-smf could not read $1"
    awk '$3 == "NoteOn" || $3 == "NoteOff" || $3 == "ProgramChange" { $1 = ""; print }' \
        "$E2E_DIR/$2-dump.txt"
}
notes_of "$source_file" source >"$E2E_DIR/source-notes.txt"
notes_of "$saved" saved >"$E2E_DIR/saved-notes.txt"
[ -s "$E2E_DIR/saved-notes.txt" ] || e2e_fail "the saved file holds no notes"
diff -u "$E2E_DIR/source-notes.txt" "$E2E_DIR/saved-notes.txt" >"$E2E_DIR/notes.diff" ||
    e2e_fail "the saved notes differ from the opened ones (see $E2E_DIR/notes.diff)"
e2e_expect_eq "$(head -n 1 "$E2E_DIR/saved-dump.txt")" "$(head -n 1 "$E2E_DIR/source-dump.txt")" "resolution"

# New, then Save As onto the same name: the chooser asks before replacing,
# and the file then holds the empty song.
file_menu "$NEW_X" "$NEW_Y"
e2e_wait_idle
file_menu "$SAVE_AS_X" "$SAVE_AS_Y"
wait_dialog "Save File"
e2e_key ctrl+a
type_path "$saved"
e2e_key Return
e2e_wait_idle
_question_shown() { QUESTION=$(question_window); }
e2e_wait_until 30 "the question before replacing the file" _question_shown
e2e_screenshot replace-question root >/dev/null
cmp -s "$expected" "$saved" || e2e_fail "the file was replaced before the question was answered"
xdotool windowfocus --sync "$QUESTION" || e2e_fail "could not focus the question"
e2e_wait_idle
e2e_key alt+r # "_Replace"
wait_dialog_gone "Save File"
xdotool windowfocus "$E2E_WINDOW" 2>/dev/null || true
e2e_wait_idle
"$VELMORA_SMF_BIN" dump "$saved" >"$E2E_DIR/replaced-dump.txt" || e2e_fail "velmora-smf could not read the replaced file"
e2e_expect_eq "$(grep -Ec ' (NoteOn|NoteOff) ' "$E2E_DIR/replaced-dump.txt")" 0 "notes in the file saved after New"
e2e_expect_eq "$(head -n 1 "$E2E_DIR/replaced-dump.txt")" "resolution 96" "resolution kept by New"

# A file that cannot be read is reported in a message inside the window, and
# the program goes on.
before=$(e2e_screenshot before-message)
file_menu "$OPEN_X" "$OPEN_Y"
wait_dialog "Open File"
open_location_field
type_path "$VELMORA_CORPUS_DIR/jazzsoft__test-not-a-midi-file.mid"
e2e_key Return
wait_dialog_gone "Open File"
xdotool windowfocus "$E2E_WINDOW" 2>/dev/null || true
e2e_wait_idle
after=$(e2e_screenshot message)
# The message is centred in the window, over the dimmed song.
[ "$(e2e_pixel "$before" 512 384)" != "$(e2e_pixel "$after" 512 384)" ] ||
    e2e_fail "no message is shown in the middle of the window (see $after)"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
stderr=$(grep -vF -e "$GTK_RELEASE_RACE" "$E2E_STDERR" | grep -v '^$' || true)
[ -z "$stderr" ] || e2e_fail "the program wrote to stderr: $(head -c 500 <<<"$stderr")"
[ ! -s "$E2E_STDOUT" ] || e2e_fail "the program wrote to stdout: $(head -c 500 "$E2E_STDOUT")"
