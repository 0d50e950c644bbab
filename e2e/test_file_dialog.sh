#!/usr/bin/env bash
# File > Open and File > Save As through the real GTK file chooser, which is
# a modal transient of the main window: a corpus file is opened by typing its
# path into the dialog, saved under a new name
# (without .mid) and read back with velmora-smf; a second Save As onto that
# name asks before replacing the file.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

[ -n "${VELMORA_SMF_BIN:-}" ] || e2e_fail "VELMORA_SMF_BIN is not set; run the test through ctest"
[ -n "${VELMORA_CORPUS_DIR:-}" ] || e2e_fail "VELMORA_CORPUS_DIR is not set; run the test through ctest"

source_file=$VELMORA_CORPUS_DIR/jazzsoft__test-2-tracks-type-1.mid
[ -f "$source_file" ] || e2e_fail "corpus file missing: $source_file"
mkdir -p "$E2E_WORK/saved"
saved="$E2E_WORK/saved/two tracks"

# The question the save dialog asks before replacing a file: the program's
# one visible window that is neither the main window nor the chooser.
question_window() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$VELMORA_PID" 2>/dev/null); do
        [ "$id" != "$E2E_WINDOW" ] && [ "$id" != "$E2E_DIALOG" ] && echo "$id" && return 0
    done
    return 1
}

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# Open: the location field takes the whole path.
e2e_file_menu "$E2E_FILE_OPEN"
e2e_wait_dialog "Open File"
# The dialog belongs to the main window: a window manager keeps it above the
# main window, which cannot take input while the dialog is open.
transient=$(xprop -id "$E2E_DIALOG" WM_TRANSIENT_FOR) || e2e_fail "xprop could not read the dialog"
e2e_expect_eq "$transient" "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$E2E_WINDOW")" \
    "the open dialog's WM_TRANSIENT_FOR"
state=$(xprop -id "$E2E_DIALOG" _NET_WM_STATE) || e2e_fail "xprop could not read the dialog"
[[ $state == *_NET_WM_STATE_MODAL* ]] || e2e_fail "the open dialog is not modal: $state"
e2e_open_location_field
e2e_type_path "$source_file"
e2e_screenshot open-dialog root >/dev/null
e2e_key Return
e2e_wait_dialog_gone "Open File"
e2e_screenshot after-open >/dev/null

# Save As under a name without .mid: the name field takes a whole path.
e2e_file_menu "$E2E_FILE_SAVE_AS"
e2e_wait_dialog "Save File"
e2e_key ctrl+a
e2e_type_path "$saved"
e2e_screenshot save-dialog root >/dev/null
e2e_key Return
e2e_wait_dialog_gone "Save File"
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
e2e_file_menu "$E2E_FILE_NEW"
e2e_wait_idle
e2e_file_menu "$E2E_FILE_SAVE_AS"
e2e_wait_dialog "Save File"
e2e_key ctrl+a
e2e_type_path "$saved"
e2e_key Return
e2e_wait_idle
_question_shown() { QUESTION=$(question_window); }
e2e_wait_until 30 "the question before replacing the file" _question_shown
e2e_screenshot replace-question root >/dev/null
cmp -s "$expected" "$saved" || e2e_fail "the file was replaced before the question was answered"
xdotool windowfocus --sync "$QUESTION" || e2e_fail "could not focus the question"
e2e_wait_idle
e2e_key alt+r # "_Replace"
e2e_wait_dialog_gone "Save File"
"$VELMORA_SMF_BIN" dump "$saved" >"$E2E_DIR/replaced-dump.txt" || e2e_fail "velmora-smf could not read the replaced file"
e2e_expect_eq "$(grep -Ec ' (NoteOn|NoteOff) ' "$E2E_DIR/replaced-dump.txt")" 0 "notes in the file saved after New"
e2e_expect_eq "$(head -n 1 "$E2E_DIR/replaced-dump.txt")" "resolution 96" "resolution kept by New"

# A file that cannot be read is reported in a message inside the window, and
# the program goes on.
before=$(e2e_screenshot before-message)
e2e_open_file "$VELMORA_CORPUS_DIR/jazzsoft__test-not-a-midi-file.mid"
after=$(e2e_screenshot message)
# The message is centred in the window, over the dimmed song.
read -r middle_x middle_y <<<"$E2E_WINDOW_MIDDLE"
[ "$(e2e_pixel "$before" "$middle_x" "$middle_y")" != "$(e2e_pixel "$after" "$middle_x" "$middle_y")" ] ||
    e2e_fail "no message is shown in the middle of the window (see $after)"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
[ ! -s "$E2E_STDOUT" ] || e2e_fail "the program wrote to stdout: $(head -c 500 "$E2E_STDOUT")"
