#!/usr/bin/env bash
# Writing notes with the mouse in the real program: right clicks add notes
# and sound their keys, a click selects a note (drawn filled), and dragging
# its right half stretches it. The screenshot is the one in the README.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

blue="0,0,255"
light="250,250,250" # the canvas's fill, seen through a note that is not selected
read -r ax ay <<<"$E2E_NOTE_A"
read -r bx by <<<"$E2E_NOTE_B"
read -r cx cy <<<"$E2E_NOTE_C"

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# Three right clicks on different rows; each previews its key.
e2e_log_mark notes
for note in "$E2E_NOTE_A" "$E2E_NOTE_B" "$E2E_NOTE_C"; do
    e2e_click_on "$note" 3
    e2e_wait_idle
done
previews=$(e2e_log notes | grep -E 'type=(noteon|pgmchange)' | sed 's/ source=.*//')
e2e_expect_eq "$previews" "event type=pgmchange channel=0 program=0
event type=noteon channel=0 note=83 velocity=127
event type=pgmchange channel=0 program=0
event type=noteon channel=0 note=79 velocity=127
event type=pgmchange channel=0 program=0
event type=noteon channel=0 note=76 velocity=127" "the keys sounded by the right clicks"

# Each note is an eighth (240 ticks, 30 px) from the clicked pixel: the
# right-most one is drawn filled, being the last one selected by its click.
shot=$(e2e_screenshot added)
e2e_expect_eq "$(e2e_pixel "$shot" $((cx + 15)) "$cy")" "$blue" "inside the selected note"
e2e_expect_eq "$(e2e_pixel "$shot" $((ax + 15)) "$ay")" "$light" "inside a note that is not selected"
e2e_expect_eq "$(e2e_pixel "$shot" $((ax + 15)) $((ay + 8)))" "$blue" "the outline of a note that is not selected"
# The playhead stands where the last right click was.
e2e_expect_eq "$(e2e_pixel "$shot" "$cx" 600)" "255,0,0" "the playhead"

# Select the middle note and stretch its end 60 px to the right.
e2e_click $((bx + 15)) $((by + 7)) 1
e2e_wait_idle
e2e_drag $((bx + 25)) $((by + 7)) $((bx + 85)) $((by + 7)) 1
e2e_wait_idle
e2e_point_at "$E2E_CANVAS_EMPTY"
e2e_wait_idle
shot=$(e2e_screenshot stretched)
e2e_expect_eq "$(e2e_pixel "$shot" $((bx + 7)) $((by + 7)))" "$blue" "the selected note"
e2e_expect_eq "$(e2e_pixel "$shot" $((bx + 75)) $((by + 7)))" "$blue" "the stretched end of the selected note"
e2e_expect_eq "$(e2e_pixel "$shot" $((cx + 15)) "$cy")" "$light" "the note that lost the selection"
cp "$shot" "$E2E_DIR/screenshot.png"

e2e_close_unsaved
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
