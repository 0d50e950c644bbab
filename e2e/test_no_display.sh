#!/usr/bin/env bash
# Without a display the toolkit cannot start: "Error: " and its reason on
# stderr, status 1, and the sequencer is never opened.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

unset DISPLAY WAYLAND_DISPLAY
e2e_start_velmora
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 1 "exit status"
first=$(head -n 1 "$E2E_STDERR")
e2e_expect_match "$first" '^Error: .+' "first line on stderr"
e2e_expect_eq "$(wc -l <"$E2E_STDERR")" 1 "lines on stderr"
[ ! -e "$E2E_LOG" ] || e2e_fail "the sequencer was opened: $(cat "$E2E_LOG")"
