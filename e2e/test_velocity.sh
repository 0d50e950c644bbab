#!/usr/bin/env bash
# Velocities in the real program: two right-click notes; the first selected
# and made softer with Alt+Down twice; View > Velocity shows the lane, and
# the second note's stem is dragged 30 px down there. The song Save As writes holds both velocities,
# and the lane's screenshot is kept for the README.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# Eighth notes at 800 on key 72 and 1600 on key 70, both at velocity 127.
for note in "800 72" "1600 70"; do
    read -r tick key <<<"$note"
    e2e_click "$(e2e_tick_x "$tick")" "$(e2e_key_y "$key")" 3
    e2e_wait_idle
done

# The first note selected, then two steps of 8 softer: 111.
e2e_click "$(($(e2e_tick_x 800) + 4))" "$(e2e_key_y 72)" 1
e2e_wait_idle
e2e_key alt+Down
e2e_wait_idle
e2e_key alt+Down
e2e_wait_idle

# View > Velocity, both found by what they say on the screen.
bar=$(e2e_screenshot bar)
place=$(e2e_place_of_words "$bar" View)
[ -n "$place" ] || e2e_fail "no View menu found on $bar"
e2e_click_on "$place"
e2e_wait_idle
menu=$(e2e_screenshot view-menu)
place=$(e2e_place_of_words "$menu" Velocity)
[ -n "$place" ] || e2e_fail "no Velocity item found on $menu"
e2e_click_on "$place"
e2e_wait_idle
e2e_click_on "$E2E_MENU_BAR_EMPTY"
e2e_wait_idle

# The lane's top: the first row of its pale fill down a column of the grid.
# A press 30 px below it on the second note's stem, dragged 30 px down: 30
# of the lane's 94 px of stem height, 40 velocities softer (127 to 87).
e2e_move 1000 700
e2e_wait_idle
shown=$(e2e_screenshot lane-shown)
convert "$shown" -crop 1x368+600+400 +repage txt:"$E2E_DIR/column.txt" || e2e_fail "could not read $shown"
first=$(awk -F'[,:]' 'tolower($0) ~ /#f4f4f8/ { print $2; exit }' "$E2E_DIR/column.txt")
[ -n "$first" ] || e2e_fail "no velocity lane found on $shown"
lane_top=$((400 + first - 1))
x=$(e2e_tick_x 1600)
e2e_drag "$x" $((lane_top + 30)) "$x" $((lane_top + 60))
e2e_wait_idle
e2e_move 1000 700
e2e_wait_idle
e2e_screenshot velocity-lane >/dev/null

saved=$E2E_WORK/velocity.mid
e2e_key ctrl+shift+s
e2e_wait_dialog "Save File"
e2e_dialog_path "$saved"
e2e_wait_dialog_gone "Save File"
e2e_wait_idle
notes=$(e2e_notes_of "$saved")
e2e_expect_match "$notes" "^800 NoteOn 0 72 111$" "the note made softer by Alt+Down"
second=$(awk '$1 == 1600 && $2 == "NoteOn" { print $5 }' <<<"$notes")
if [ -z "$second" ] || [ "$second" -lt 86 ] || [ "$second" -gt 88 ]; then
    e2e_fail "the stem dragged in the lane gave velocity '$second', not 87 (see $E2E_DIR)"
fi

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
