#!/usr/bin/env bash
# Writing notes with the mouse in the real program: right clicks add notes
# and sound their keys, a click selects a note (drawn filled), and dragging
# its right half stretches it. The screenshot is the one in the README.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

blue="0,0,255"
e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# Three right clicks on different rows; each previews its key.
e2e_log_mark notes
e2e_click 300 300 3
e2e_wait_idle
e2e_click 420 360 3
e2e_wait_idle
e2e_click 540 420 3
e2e_wait_idle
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
e2e_expect_eq "$(e2e_pixel "$shot" 555 420)" "$blue" "inside the selected note"
e2e_expect_eq "$(e2e_pixel "$shot" 315 300)" "250,250,250" "inside a note that is not selected"
e2e_expect_eq "$(e2e_pixel "$shot" 315 308)" "$blue" "the outline of a note that is not selected"
# The playhead stands where the last right click was.
e2e_expect_eq "$(e2e_pixel "$shot" 540 600)" "255,0,0" "the playhead"

# Select the middle note and stretch its end 60 px to the right.
e2e_click 435 367 1
e2e_wait_idle
e2e_drag 445 367 505 367 1
e2e_wait_idle
e2e_move 700 650
e2e_wait_idle
shot=$(e2e_screenshot stretched)
e2e_expect_eq "$(e2e_pixel "$shot" 427 367)" "$blue" "the selected note"
e2e_expect_eq "$(e2e_pixel "$shot" 495 367)" "$blue" "the stretched end of the selected note"
e2e_expect_eq "$(e2e_pixel "$shot" 555 420)" "250,250,250" "the note that lost the selection"
cp "$shot" "$E2E_DIR/screenshot.png"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
