#!/usr/bin/env bash
# Without a way to make sound the program does not start: when no port takes
# MIDI, or a step of opening the connection fails, it names the step on
# stderr, ends with a non-zero status and never shows its window.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb

# name ~ ports ~ failing stand-in step ~ message on stderr
cases=(
    "no_port~20:0:midi_generic:read|subs_read:Keyboard out;21:0:midi_gm:write|subs_write:GM only~~no ALSA sequencer port to send MIDI to"
    "create_port~$E2E_DEFAULT_PORTS~create_port~could not create ALSA output port"
    "subscribe~$E2E_DEFAULT_PORTS~subscribe~could not create ALSA output subscription"
    "open~$E2E_DEFAULT_PORTS~open~could not open the ALSA sequencer"
)
for case in "${cases[@]}"; do
    IFS='~' read -r name ports fail message <<<"$case"
    E2E_SEQ_FAIL=$fail e2e_start_velmora "$ports"
    e2e_wait_exit
    cp "$E2E_STDERR" "$E2E_DIR/stderr-$name.txt"
    cp "$E2E_LOG" "$E2E_DIR/seq-$name.log"
    [ "$E2E_STATUS" -ne 0 ] || e2e_fail "$name: exit status 0"
    grep -qF -- "$message" "$E2E_STDERR" || e2e_fail "$name: stderr lacks \"$message\": $(cat "$E2E_STDERR")"
    e2e_expect_eq "$(wc -l <"$E2E_STDERR")" 1 "$name: lines on stderr"
    [ -z "$(xdotool search --name '^Velmora$' 2>/dev/null)" ] || e2e_fail "$name: a window is left"
    ! grep -q '^event ' "$E2E_LOG" || e2e_fail "$name: the program sent MIDI: $(grep -m1 '^event ' "$E2E_LOG")"
    [ "$name" = open ] || e2e_expect_eq "$(e2e_log | tail -n 1 | cut -d' ' -f1)" close "$name: last step"
done
