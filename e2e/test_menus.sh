#!/usr/bin/env bash
# The menus of the real window under the pointer: Track 3 is chosen, then
# "41 Viola" from the Instrument menu's "40 - 47" submenu, which sends the
# program change on channel 2 and sounds middle C with it; the menus stay
# open after each choice. Then the Tempo window is opened from the bar.
# Screenshots of both are kept with the test's artifacts.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

e2e_click_on "$E2E_TRACK_MENU"
e2e_wait_idle
e2e_click_on "$E2E_TRACK_3"
e2e_wait_idle
# With a menu open, pointing at another title opens it (a click there
# would close it again), and pointing at a group opens its submenu.
e2e_point_at "$E2E_INSTRUMENT_MENU"
e2e_wait_idle
e2e_point_at "$E2E_INSTRUMENT_40_47"
e2e_wait_idle
e2e_log_mark viola
e2e_click_on "$E2E_INSTRUMENT_VIOLA"
e2e_wait_idle
e2e_screenshot instrument-menu >/dev/null

sounding=$(e2e_log viola | grep '^event ' | grep -v 'type=noteoff' | sed 's/ source=.*//')
e2e_expect_eq "$sounding" "event type=pgmchange channel=2 program=41
event type=noteon channel=2 note=60 velocity=127" "what the choice sent"

e2e_click_on "$E2E_TEMPO_BUTTON"
e2e_wait_idle
e2e_screenshot tempo-window >/dev/null

e2e_close_unsaved
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
