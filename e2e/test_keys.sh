#!/usr/bin/env bash
# The keyboard and undo in the real program, keys pressed as xdotool sends
# them (press and release at once): Ctrl+O opens a file; a right-click note
# is taken back with Ctrl+Z and brought back with Ctrl+Shift+Z, each checked
# through the bytes Ctrl+S writes to the opened file without a dialog; Delete
# cuts the selected note; Space starts and stops playback. Right clicks
# followed at once by a move are written where they happened, and the key
# they sound is not silenced before its own note-off while the pointer moves.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

song=$E2E_WORK/song.mid
cp "$VELMORA_CORPUS_DIR/jazzsoft__test-c-major-scale.mid" "$song"
chmod u+w "$song"
original=$(e2e_notes_of "$song")

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

e2e_key ctrl+o
e2e_wait_dialog "Open File"
e2e_dialog_path "$song"
e2e_wait_dialog_gone "Open File"
E2E_CANVAS_TOP=$E2E_CANVAS_TOP_AFTER_OPEN
saved_notes() {
    local before
    before=$(stat -c %Y.%s "$song")
    sleep 1 # so that a new write shows in the time of change
    e2e_key ctrl+s
    e2e_wait_idle
    [ "$(stat -c %Y.%s "$song")" != "$before" ] || e2e_fail "Ctrl+S did not write the opened file"
    [ -z "$(xdotool search --onlyvisible --name '^Save File$' 2>/dev/null)" ] ||
        e2e_fail "Ctrl+S asked for a file although one is open"
    e2e_notes_of "$song"
}
e2e_expect_eq "$(saved_notes)" "$original" "the song saved right after opening it"

# A right click two beats right of the scale's end, on key 84, then undo and redo.
resolution=$("$VELMORA_SMF_BIN" dump "$song" | awk '$1 == "resolution" { print $2 }')
tick=$(e2e_notes_of "$song" | awk 'END { print $1 }')
tick=$((tick + 2 * resolution))
e2e_click "$(e2e_tick_x "$tick")" "$(e2e_key_y 84)" 3
e2e_wait_idle
with_note=$(saved_notes)
grep -q "^$tick NoteOn 0 84 127$" <<<"$with_note" || e2e_fail "the right-click note is not in the saved song: $with_note"
e2e_key ctrl+z
e2e_wait_idle
e2e_expect_eq "$(saved_notes)" "$original" "the song saved after Ctrl+Z"
e2e_key ctrl+shift+z
e2e_wait_idle
e2e_expect_eq "$(saved_notes)" "$with_note" "the song saved after Ctrl+Shift+Z"

# A click selects the first note of the scale; Delete cuts it.
read -r first_tick _ _ first_key _ <<<"$(head -n 1 <<<"$original")"
e2e_click "$(($(e2e_tick_x "$first_tick") + 4))" "$(e2e_key_y "$first_key")" 1
e2e_wait_idle
e2e_key Delete
e2e_wait_idle
after_cut=$(saved_notes)
e2e_expect_eq "$(wc -l <<<"$after_cut")" "$(($(wc -l <<<"$with_note") - 2))" "events after Delete"
! grep -q "^$first_tick NoteOn 0 $first_key " <<<"$after_cut" || e2e_fail "Delete did not cut the selected note"

# Space plays from the playhead (the click above put it at the scale's
# start) and stops.
e2e_log_mark space
e2e_key space
_played() { e2e_log space | grep -q 'type=noteon channel=0 note=[0-9]* velocity=[1-9]'; }
e2e_wait_until 10 "a note of the song played" _played
e2e_key space
e2e_wait_idle
e2e_log_mark stopped
sleep 1
e2e_expect_eq "$(e2e_log stopped | grep -c 'type=noteon' || true)" 0 "notes played after the second Space"

# Quick right clicks, each followed at once by a move far away: the note is
# written, and its key sounded, where the click was.
e2e_log_mark quick
for i in 1 2 3 4 5 6 7 8; do
    x=$((300 + 40 * i))
    xdotool mousemove --window "$E2E_WINDOW" "$x" "$(e2e_key_y 60)" click 3 \
        mousemove --window "$E2E_WINDOW" "$((x + 200))" 90 || e2e_fail "could not click and move"
    e2e_wait_idle
done
sounded=$(e2e_log quick | grep -o 'type=noteon channel=0 note=[0-9]* velocity=127' | sort | uniq -c)
e2e_expect_eq "$(tr -s ' \n' ' ' <<<"$sounded" | sed 's/^ //; s/ $//')" "8 type=noteon channel=0 note=60 velocity=127" \
    "the keys sounded by quick right clicks"
written=$(saved_notes | awk '$3 == 0 && $4 == 60 && $2 == "NoteOn"' | wc -l)
e2e_expect_eq "$written" 8 "notes written on key 60 by quick right clicks"

# A preview sounds until its own note-off, also while the pointer moves
# (frames drawn while stopped silence every other key). The click stays left
# of the notice of what the Open did not keep, which stands at the top right.
e2e_log_mark preview
xdotool mousemove --window "$E2E_WINDOW" 500 "$(e2e_key_y 86)" click 3 || e2e_fail "could not right-click"
for step in $(seq 1 20); do
    xdotool mousemove --window "$E2E_WINDOW" $((500 + step)) "$(e2e_key_y 86)"
    sleep 0.01
done
e2e_wait_idle
awk -v mark="mark preview" '
    $0 == mark { after = 1; next }
    !after || $1 != "event" { next }
    { t = $NF; sub(/^t=/, "", t) }
    $2 == "type=noteon" && $3 == "channel=0" && $4 == "note=86" { on = t; next }
    $2 == "type=noteoff" && $3 == "channel=0" && $4 == "note=86" && on != "" { printf "%.3f\n", t - on; exit }
' "$E2E_LOG" >"$E2E_DIR/preview.txt"
sounded_for=$(cat "$E2E_DIR/preview.txt")
[ -n "$sounded_for" ] || e2e_fail "the preview of key 86 never ended"
e2e_note "the preview sounded for ${sounded_for} s"
awk -v d="$sounded_for" 'BEGIN { exit !(d >= 0.100) }' || e2e_fail "the preview was silenced after ${sounded_for} s"

e2e_close_unsaved
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
