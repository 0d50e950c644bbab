#!/usr/bin/env bash
# While nothing happens the program sleeps in the event wait: it uses no CPU
# time, draws no frames and sends nothing.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# A screen smaller than the window's 1024 x 768 reduces it to the screen.
e2e_start_xvfb 800x600x24
e2e_start_velmora
e2e_wait_window
e2e_wait_idle
e2e_expect_match "$(xdotool getwindowgeometry "$E2E_WINDOW")" 'Geometry: 800x600' "window size on an 800 x 600 screen"

period=3
lines_before=$(wc -l <"$E2E_LOG")
ticks_before=$(e2e_cpu_ticks)
sleep "$period"
ticks_after=$(e2e_cpu_ticks)
lines_after=$(wc -l <"$E2E_LOG")
used=$((ticks_after - ticks_before))
hz=$(getconf CLK_TCK)
e2e_note "CPU time over ${period}s idle: $used ticks of 1/${hz}s; waiting in $(cat "/proc/$VELMORA_PID/wchan" 2>/dev/null || echo '?')"
echo "cpu_ticks_idle=$used period_s=$period clk_tck=$hz" >"$E2E_DIR/idle.txt"
# A frame loop that spins, even paced to 60 frames a second, costs far more.
[ "$used" -le $((hz / 20)) ] || e2e_fail "$used ticks of CPU time in ${period}s without input"
e2e_expect_eq "$lines_after" "$lines_before" "stand-in log lines while idle"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
