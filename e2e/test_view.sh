#!/usr/bin/env bash
# The View menu in the real program: Ctrl + mouse wheel over the canvas
# zooms the time axis around the pointer, and a note is drawn wider and
# narrower by the zoom's factor; with the snap grid at 1/8 (G pressed twice)
# a right click off the grid writes its note on the grid point before it,
# checked in the file Save As writes. Then the screenshots of the README: a
# song zoomed in with the snap grid's lines and the key names, and a song of
# many tracks with the other tracks shown behind the current one.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# Where the default font and style put the View menu in a 1024 x 768 window
# (the headless frame tests read the same layout off the draw data).
VIEW_TITLE="453 10"
TRACK_2="192 60"
OTHER_TRACKS="484 122"
NOTE_NAMES="477 146"

click() {
    e2e_click_on "$1"
    e2e_wait_idle
}

# The widest run of the selected note's blue in a row of a screenshot, as
# "first-x length".
#   blue_run FILE Y
blue_run() {
    convert "$1" -crop "2000x1+0+$2" +repage -depth 8 txt:- |
        sed -n 's/^\([0-9]*\),[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
        awk '{ blue = $2 < 60 && $3 < 60 && $4 > 200 }
             blue && (!run || $1 != last + 1) { start = $1; run = 1 }
             blue { len = $1 - start + 1; if (len > best) { best = len; first = start }; last = $1 }
             !blue { run = 0 }
             END { print first + 0, best + 0 }'
}

# Ctrl held over the canvas while the wheel turns NOTCHES times (button 4
# up, zooming in; 5 down, out).
ctrl_wheel() {
    local button=$1 notches=$2
    xdotool keydown ctrl || e2e_fail "could not hold Ctrl"
    e2e_wait_idle
    xdotool click --repeat "$notches" --delay 50 "$button" || e2e_fail "could not turn the wheel"
    e2e_wait_idle
    xdotool keyup ctrl || e2e_fail "could not let go of Ctrl"
    e2e_wait_idle
}

# Checks that a number is within a pixel of another: the edges of a note
# are antialiased.
#   near ACTUAL EXPECTED WHAT
near() {
    local difference=$(($1 - $2))
    if [ "$difference" -lt -1 ] || [ "$difference" -gt 1 ]; then
        e2e_fail "$3: got $1, expected $2 (give or take 1)"
    fi
}

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# An eighth note at tick 1600 on key 72: 30 px at 8 ticks a pixel, drawn
# filled as the selected note.
y=$(e2e_key_y 72)
e2e_click "$(e2e_tick_x 1600)" "$y" 3
e2e_wait_idle
read -r x1 w1 <<<"$(blue_run "$(e2e_screenshot unzoomed)" "$y")"
near "$x1" "$(e2e_tick_x 1600)" "the note's left end at zoom 1"
near "$w1" 30 "the note's width at zoom 1"

# Two notches up with the pointer on the note's middle: 2x, the middle
# stays under the pointer.
middle=$((x1 + w1 / 2))
e2e_move "$middle" "$y"
e2e_wait_idle
ctrl_wheel 4 2
read -r x2 w2 <<<"$(blue_run "$(e2e_screenshot zoomed-in)" "$y")"
near "$w2" $((2 * w1)) "the note's width at 2x"
near $((x2 + w2 / 2)) "$middle" "the note's middle, zoomed around"

# Four notches down: 1/2x.
ctrl_wheel 5 4
read -r _ w3 <<<"$(blue_run "$(e2e_screenshot zoomed-out)" "$y")"
near "$w3" $((w1 / 2)) "the note's width at 1/2x"

# Back to 100 % and to the start; the snap grid to 1/8 (240 ticks at 480).
e2e_key ctrl+0
e2e_wait_idle
e2e_key Home
e2e_wait_idle
e2e_key g
e2e_wait_idle
e2e_key g
e2e_wait_idle
# A right click at tick 2600 (off the grid) on key 76 writes from 2400.
e2e_click "$(e2e_tick_x 2600)" "$(e2e_key_y 76)" 3
e2e_wait_idle
read -r x4 w4 <<<"$(blue_run "$(e2e_screenshot snapped)" "$(e2e_key_y 76)")"
near "$x4" "$(e2e_tick_x 2400)" "the snapped note's left end on screen"
near "$w4" 30 "the snapped note's width"

saved=$E2E_WORK/snapped.mid
e2e_key ctrl+shift+s
e2e_wait_dialog "Save File"
e2e_key ctrl+a
e2e_type_path "$saved"
e2e_key Return
e2e_wait_dialog_gone "Save File"
[ -f "$saved" ] || e2e_fail "Save As wrote nothing"
e2e_expect_eq "$(e2e_notes_of "$saved")" "1600 NoteOn 0 72 127
1840 NoteOff 0 72 0
2400 NoteOn 0 76 127
2640 NoteOff 0 76 0" "the saved notes"

# The README's pictures. A two-hand piece zoomed to 4x with the 1/16 grid
# (G twice more) and the key names.
e2e_key ctrl+o
e2e_wait_dialog "Open File"
e2e_dialog_path "$VELMORA_CORPUS_DIR/tonejs__bach_846.mid"
e2e_wait_dialog_gone "Open File"
e2e_key g
e2e_wait_idle
e2e_key ctrl+equal
e2e_wait_idle
e2e_key ctrl+equal
e2e_wait_idle
e2e_key Home
e2e_wait_idle
click "$VIEW_TITLE"
click "$NOTE_NAMES"
click "$VIEW_TITLE"
e2e_move 1000 700
e2e_wait_idle
e2e_screenshot view-zoom-snap >/dev/null

# An orchestral score on track 2 with the other tracks behind it, at 1/2x,
# the snap grid off again (1/32, Bar, Off).
e2e_key ctrl+0
e2e_wait_idle
for _ in 1 2 3; do
    e2e_key g
    e2e_wait_idle
done
e2e_key ctrl+o
e2e_wait_dialog "Open File"
e2e_dialog_path "$VELMORA_CORPUS_DIR/tonejs__concerto_for_orchestra_1.mid"
e2e_wait_dialog_gone "Open File"
# A click on the title of the open menu closes it.
click "$E2E_TRACK_MENU"
click "$TRACK_2"
click "$E2E_TRACK_MENU"
click "$VIEW_TITLE"
click "$OTHER_TRACKS"
click "$VIEW_TITLE"
e2e_key ctrl+minus
e2e_wait_idle
e2e_key Home
e2e_wait_idle
e2e_move 1000 700
e2e_wait_idle
e2e_screenshot view-other-tracks >/dev/null

# The whole score at 1/16x, every track drawn: the frame is still made, and
# the program goes on.
e2e_move 600 400
e2e_wait_idle
ctrl_wheel 5 6
e2e_screenshot sixteenth >/dev/null
kill -0 "$VELMORA_PID" 2>/dev/null || e2e_fail "the program ended at 1/16x"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
