#!/usr/bin/env bash
# Choosing and following the synthesiser in the real program: the Output
# menu moves the output from Synth A to Synth B (silencing A first); Synth B
# quits, and the messages go nowhere until it comes back under another client
# number with the same names, when the program connects to it again by
# itself (All Notes Off, Escape, shows where the messages go at each step);
# a port of another program coming and going changes nothing. While
# nothing happens the watcher of the sequencer's announcements keeps the
# program asleep.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# "129:0 B in", under "* 128:0 A in"
SECOND_PORT=$E2E_OUTPUT_ITEM_2

e2e_start_xvfb
e2e_start_velmora "128:0:midi_generic|synth:write|subs_write:A in:Synth A;129:0:midi_generic|synth:write|subs_write:B in:Synth B"
e2e_wait_window
e2e_wait_idle
me=$(e2e_log | sed -n 's/^open mode=duplex nonblock=1 client=\([0-9]*\)$/\1/p')
watcher=$(e2e_log | sed -n 's/^open mode=input nonblock=1 client=\([0-9]*\)$/\1/p')
if [ -z "$me" ] || [ -z "$watcher" ]; then
    e2e_fail "the output and the watcher were not both opened: $(e2e_log)"
fi
subscription() { echo "sender=$me:0 dest=$1 time_update=1 time_real=1 exclusive=0 queue=0"; }

# The destinations of the events logged after a mark, in order, each once
# per run of equal ones.
destinations_after() {
    e2e_log "$1" | sed -n 's/^event .* to=\([^ ]*\)$/\1/p' | uniq | paste -sd' '
}

# --- Choosing Synth B in the Output menu.
e2e_click_on "$E2E_OUTPUT_MENU"
e2e_wait_idle
e2e_screenshot output-menu >/dev/null
e2e_log_mark choose
e2e_click_on "$SECOND_PORT"
e2e_wait_idle
e2e_log choose >"$E2E_DIR/choose.log"
switch=$(grep -n -m1 -v '^event ' "$E2E_DIR/choose.log" | cut -d: -f1)
[ -n "$switch" ] || e2e_fail "choosing Synth B changed no subscription"
e2e_expect_eq "$(tail -n +"$switch" "$E2E_DIR/choose.log" | grep -v '^event ')" "port_info addr=129:0 name=\"B in\"
subscribe $(subscription 129:0)
announce type=port_subscribed sender=$me:0 dest=129:0 to=$watcher:0
unsubscribe $(subscription 128:0)
announce type=port_unsubscribed sender=$me:0 dest=128:0 to=$watcher:0" "what the choice changed"
# Right before it, every key of every channel was released on Synth A.
expected=$E2E_DIR/expected-mute.txt
e2e_mute_lines "source=$me:0 dest=subscribers queue=direct to=128:0" >"$expected"
head -n $((switch - 1)) "$E2E_DIR/choose.log" | tail -n 2048 | diff -u "$expected" - >"$E2E_DIR/mute.diff" ||
    e2e_fail "Synth A was not silenced right before the switch (see $E2E_DIR/mute.diff)"
e2e_point_at "$E2E_MENU_BAR_END"
e2e_press Escape # closes the menu
e2e_press Escape # All Notes Off
e2e_wait_idle
e2e_expect_eq "$(destinations_after choose | sed 's/^128:0 //')" "129:0" "where the messages after the choice went"

# --- Synth B quits: the messages go nowhere.
e2e_log_mark quit
e2e_seq_command "exit 129"
e2e_wait_until 10 "the announcement of Synth B's end" grep -q "^announce type=client_exit addr=129:0 to=$watcher:0" "$E2E_LOG"
e2e_wait_idle
e2e_click_on "$E2E_OUTPUT_MENU"
e2e_wait_idle
e2e_screenshot output-disconnected >/dev/null
e2e_press Escape # closes the menu
e2e_press Escape # All Notes Off
e2e_wait_idle
e2e_expect_eq "$(destinations_after quit)" "none" "where the messages went while Synth B was gone"

# --- Synth B comes back as another client, with the same names.
e2e_log_mark back
e2e_seq_command "add 135:0:midi_generic|synth:write|subs_write:B in:Synth B"
e2e_wait_until 10 "the announcement of Synth B's port" grep -q "^announce type=port_start addr=135:0 to=$watcher:0" "$E2E_LOG"
e2e_wait_idle
e2e_press Escape # All Notes Off
e2e_wait_idle
e2e_expect_eq "$(e2e_log back | grep -E '^(un)?subscribe ')" "subscribe $(subscription 135:0)" "the reconnection"
e2e_expect_eq "$(destinations_after back)" "135:0" "where the messages went once Synth B was back"

# --- Another program's port comes and goes.
e2e_log_mark other
e2e_seq_command "add 140:0:synth:write|subs_write:B in:Other Synth"
e2e_seq_command "remove 140:0"
e2e_wait_until 10 "the announcement of the other port's end" grep -q "^announce type=port_exit addr=140:0 to=$watcher:0" "$E2E_LOG"
e2e_wait_idle
e2e_expect_eq "$(e2e_log other | grep -cE '^(un)?subscribe ' || true)" 0 "subscriptions changed by another program's port"

# --- Idle with the watcher running: no CPU time, nothing sent.
watcher_task=
for task in /proc/"$VELMORA_PID"/task/*; do
    [ "$(cat "$task/comm")" != "port watcher" ] || watcher_task=$task
done
[ -n "$watcher_task" ] || e2e_fail "no thread named \"port watcher\""
watcher_ticks() {
    echo $(($(_e2e_proc_field 14 "$watcher_task/stat") + $(_e2e_proc_field 15 "$watcher_task/stat")))
}
period=3
lines_before=$(wc -l <"$E2E_LOG")
ticks_before=$(e2e_cpu_ticks)
watcher_before=$(watcher_ticks)
sleep "$period"
ticks_after=$(e2e_cpu_ticks)
watcher_after=$(watcher_ticks)
lines_after=$(wc -l <"$E2E_LOG")
used=$((ticks_after - ticks_before))
watcher_used=$((watcher_after - watcher_before))
hz=$(getconf CLK_TCK)
e2e_note "CPU time over ${period}s idle: $used ticks of 1/${hz}s, $watcher_used of them the watcher's, which waits in $(cat "$watcher_task/wchan")"
echo "cpu_ticks_idle=$used watcher_ticks_idle=$watcher_used period_s=$period clk_tck=$hz" >"$E2E_DIR/idle.txt"
e2e_expect_eq "$watcher_used" 0 "CPU ticks of the watcher's thread in ${period}s without announcements"
[ "$used" -le $((hz / 20)) ] || e2e_fail "$used ticks of CPU time in ${period}s without input"
e2e_expect_eq "$lines_after" "$lines_before" "stand-in log lines while idle"

e2e_log_mark closing
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
e2e_expect_eq "$(e2e_log closing | grep -v '^event ')" "close client=$watcher
port_delete client=$me port=1
unsubscribe $(subscription 135:0)
port_delete client=$me port=0
close client=$me" "the clean-up"
