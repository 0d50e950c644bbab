#!/usr/bin/env bash
# The notice after Open and its "Keep Everything" button in the real program:
# a file with controllers and names is opened through the file
# dialog, the notice tells what the song did not keep (read off the screen),
# its button opens the file again keeping everything, and Save As then
# writes every event of the file.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

[ -n "${VELMORA_SMF_BIN:-}" ] || e2e_fail "VELMORA_SMF_BIN is not set; run the test through ctest"
[ -n "${VELMORA_CORPUS_DIR:-}" ] || e2e_fail "VELMORA_CORPUS_DIR is not set; run the test through ctest"
source_file=$VELMORA_CORPUS_DIR/tonejs__bach_846.mid
[ -f "$source_file" ] || e2e_fail "corpus file missing: $source_file"
saved=$E2E_WORK/whole.mid

# The song's events as velmora-smf lists them keeping everything, without
# the file track, which a file of one track does not keep.
events_of() {
    "$VELMORA_SMF_BIN" dump --keep-everything "$1" >"$E2E_DIR/$2-dump.txt" || e2e_fail "velmora-smf could not read $1"
    sed -n '/^events /,$p' "$E2E_DIR/$2-dump.txt" | tail -n +2 | cut -d' ' -f2-
}
events_of "$source_file" source >"$E2E_DIR/source-events.txt"
controllers=$(grep -c ' Controller ' "$E2E_DIR/source-events.txt" || true)
[ "$controllers" -gt 0 ] || e2e_fail "the test file holds no controllers"

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

e2e_open_file "$source_file"
# The File menu stays open after Open; a click on the bar's empty end closes
# it, so that its own "Keep Everything" is not read for the notice's.
e2e_click_on "$E2E_MENU_BAR_EMPTY"
e2e_wait_idle
notice=$(e2e_screenshot notice)
e2e_screen_words "$notice" >"$E2E_DIR/notice-words.txt"
words=$(awk '{ print $5 }' "$E2E_DIR/notice-words.txt" | tr '\n' ' ')
for word in held events does not keep: controllers Save writes "notes," programs one tempo only. Keep Everything OK; do
    [[ " $words " == *" $word "* ]] || e2e_fail "the notice does not say \"$word\" (read: $words; see $notice)"
done

place=$(e2e_place_of_words "$notice" Keep Everything)
[ -n "$place" ] || e2e_fail "no \"Keep Everything\" button found on $notice"
e2e_click_on "$place"
e2e_wait_idle
gone=$(e2e_screenshot after-keep)
e2e_screen_words "$gone" >"$E2E_DIR/after-keep-words.txt"
! grep -q ' does$' "$E2E_DIR/after-keep-words.txt" || e2e_fail "the notice is still shown (see $gone)"

e2e_file_menu "$E2E_FILE_SAVE_AS"
e2e_wait_dialog "Save File"
e2e_key ctrl+a
e2e_type_path "$saved"
e2e_key Return
e2e_wait_dialog_gone "Save File"
[ -f "$saved" ] || e2e_fail "nothing was saved under $saved"

# Reopened keeping everything, the saved song holds every event of the
# file in its order: the controllers among them.
events_of "$saved" saved >"$E2E_DIR/saved-events.txt"
e2e_expect_eq "$(grep -c ' Controller ' "$E2E_DIR/saved-events.txt" || true)" "$controllers" "controllers in the saved file"
diff -u "$E2E_DIR/source-events.txt" "$E2E_DIR/saved-events.txt" >"$E2E_DIR/events.diff" ||
    e2e_fail "the saved events differ from the file's (see $E2E_DIR/events.diff)"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
stderr=$(grep -vF -e "$E2E_GTK_RELEASE_RACE" "$E2E_STDERR" | grep -v '^$' || true)
[ -z "$stderr" ] || e2e_fail "the program wrote to stderr: $(head -c 500 <<<"$stderr")"
