#!/usr/bin/env bash
# The Escape key in the real window: it closes the Instrument menu together
# with its open submenu, leaving the window as it was before the menu
# opened; with a song playing and the Control menu open, the first Escape
# closes the menu and the second one stops everything: every key released,
# then All Notes Off and All Sound Off on every channel, and the song stops.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# Where the default font and style put them in a 1024 x 768 window (the
# headless frame tests read the same layout off the draw data).
GROUP_0_7="239 36"
# A key row near the right edge: a note there is due 4.7 s into the song.
LATE_NOTE="900 300 3"

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle
e2e_point_at "$E2E_MENU_BAR_END"
e2e_wait_idle
before=$(e2e_screenshot before-menu)

# --- The Instrument menu and its first submenu, closed by one Escape.
e2e_click_on "$E2E_INSTRUMENT_MENU"
e2e_wait_idle
e2e_point_at "$GROUP_0_7"
e2e_wait_idle
open=$(e2e_screenshot submenu-open)
[ "$(compare -metric AE "$before" "$open" null: 2>&1 || true)" != 0 ] || e2e_fail "the menu did not open"
e2e_log_mark menus
e2e_press Escape
e2e_wait_idle
e2e_point_at "$E2E_MENU_BAR_END"
e2e_wait_idle
after=$(e2e_screenshot after-escape)
differing=$(compare -metric AE "$before" "$after" "$E2E_DIR/escape-difference.png" 2>&1 || true)
e2e_expect_eq "$differing" 0 "pixels that differ from the window before the menu opened"
e2e_expect_eq "$(e2e_log menus | grep -c 'type=controller' || true)" 0 "controllers sent when Escape closed the menu"

# --- A song playing, the Control menu open.
e2e_click_on "$LATE_NOTE"
e2e_wait_idle
e2e_click_on "$E2E_CONTROL_MENU"
e2e_wait_idle
e2e_click_on "$E2E_CONTROL_FIRST"
e2e_wait_idle
e2e_click_on "$E2E_CONTROL_PLAY"
# Play's own silencing has been sent once the log stands still.
log_quiet() {
    local lines
    lines=$(wc -l <"$E2E_LOG")
    sleep 0.3
    [ "$(wc -l <"$E2E_LOG")" = "$lines" ]
}
e2e_wait_until 10 "the log to stand still after Play" log_quiet
# Frames are drawn one after the other while the song plays, so the program
# is never idle; a key held for 0.3 s is seen by a frame and lets go before
# it repeats.
e2e_log_mark menu
e2e_hold Escape
e2e_log_mark panic
e2e_hold Escape
# Had the song gone on, its note would be sent before the program idled.
e2e_wait_idle
# Closing the menu sent nothing: the song was still playing (stopped, the
# canvas silences every key on each frame drawn) and nothing was due yet.
e2e_expect_eq "$(e2e_log menu | sed -n '/^mark panic$/q; /^event /p')" "" "what closing the Control menu sent"
e2e_log panic | grep '^event ' | sed 's/ source=.*//' >"$E2E_DIR/panic.txt"
expected=$E2E_DIR/expected-panic.txt
{
    e2e_mute_lines
    for channel in $(seq 0 15); do
        echo "event type=controller channel=$channel param=123 value=0"
        echo "event type=controller channel=$channel param=120 value=0"
    done
} >"$expected"
head -n 2080 "$E2E_DIR/panic.txt" | diff -u "$expected" - >"$E2E_DIR/panic.diff" ||
    e2e_fail "Escape did not send the panic (see $E2E_DIR/panic.diff): $(head -n 12 "$E2E_DIR/panic.diff")"
e2e_expect_eq "$(grep -c 'type=noteon' "$E2E_DIR/panic.txt" || true)" 0 "notes played after Escape"

e2e_close_unsaved
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
