#!/usr/bin/env bash
# Many notes at once in the real program: three right-click notes; a
# rectangle drawn over the first two selects them, Shift + drag moves both a
# beat later, Ctrl+C copies them, a click puts the playhead further on and
# Ctrl+V pastes them there; Q quantizes the pasted notes and Ctrl+Z takes that
# back. The song Save As writes holds exactly the expected notes.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# Eighth notes (240 ticks) at 800 on key 72, 1600 on key 70, 2400 on key 67.
for note in "800 72" "1600 70" "2400 67"; do
    read -r tick key <<<"$note"
    e2e_click "$(e2e_tick_x "$tick")" "$(e2e_key_y "$key")" 3
    e2e_wait_idle
done

# A rectangle from the empty grid above and left of the first note to below
# the second one's start.
e2e_drag "$(e2e_tick_x 600)" "$(e2e_key_y 74)" "$(e2e_tick_x 1700)" "$(e2e_key_y 69)"
e2e_wait_idle

# Shift + drag on the first note: both selected notes a beat (60 px) later.
xdotool keydown shift || e2e_fail "could not hold Shift"
e2e_wait_idle
x=$(($(e2e_tick_x 800) + 10))
e2e_drag "$x" "$(e2e_key_y 72)" $((x + 60)) "$(e2e_key_y 72)"
e2e_wait_idle
xdotool keyup shift || e2e_fail "could not let go of Shift"
e2e_wait_idle

# Copy; a click on the empty grid at tick 4000 moves the playhead there and
# keeps the selection; paste there.
e2e_key ctrl+c
e2e_wait_idle
e2e_click "$(e2e_tick_x 4000)" "$(e2e_key_y 60)" 1
e2e_wait_idle
e2e_key ctrl+v
e2e_wait_idle

# Quantize the pasted notes to the 1/16 grid (4000 goes to 3960), then undo.
e2e_key q
e2e_wait_idle
quantized=$E2E_WORK/quantized.mid
e2e_key ctrl+shift+s
e2e_wait_dialog "Save File"
e2e_dialog_path "$quantized"
e2e_wait_dialog_gone "Save File"
e2e_wait_idle
e2e_expect_match "$(e2e_notes_of "$quantized")" "^3960 NoteOn 0 72 127$" "the quantized paste"

e2e_key ctrl+z
e2e_wait_idle
saved=$E2E_WORK/selection.mid
e2e_key ctrl+shift+s
e2e_wait_dialog "Save File"
e2e_dialog_path "$saved"
e2e_wait_dialog_gone "Save File"
e2e_wait_idle
e2e_expect_eq "$(e2e_notes_of "$saved")" "1280 NoteOn 0 72 127
1520 NoteOff 0 72 0
2080 NoteOn 0 70 127
2320 NoteOff 0 70 0
2400 NoteOn 0 67 127
2640 NoteOff 0 67 0
4000 NoteOn 0 72 127
4240 NoteOff 0 72 0
4800 NoteOn 0 70 127
5040 NoteOff 0 70 0" "the saved notes"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
