#!/usr/bin/env bash
# Without a way to make sound the program does not start: when no port takes
# MIDI, or a step of opening the connection fails, it names the step on
# stderr, ends with a non-zero status and never shows its window. Started
# from the desktop's menu nobody sees stderr, so it also says so, with what
# to do, in a desktop notification; without a session bus (a script, a
# terminal without a desktop) it does not wait for one.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb

# name ~ ports ~ failing stand-in step ~ message on stderr ~ advice in the notification
cases=(
    "no_port~20:0:midi_generic:read|subs_read:Keyboard out;21:0:midi_gm:write|subs_write:GM only~~no ALSA sequencer port to send MIDI to~No synthesiser is running. Start one, such as FluidSynth, or plug in a MIDI device, then start Velmora again."
    "create_port~$E2E_DEFAULT_PORTS~create_port~could not create ALSA output port~"
    "subscribe~$E2E_DEFAULT_PORTS~subscribe~could not create ALSA output subscription~"
    "open~$E2E_DEFAULT_PORTS~open~could not open the ALSA sequencer~The ALSA sequencer is not loaded. Load it with: sudo modprobe snd-seq"
)

# Runs every case; with a session bus, each must leave one notification.
run_cases() {
    local bus=$1 case name ports fail message advice started
    for case in "${cases[@]}"; do
        IFS='~' read -r name ports fail message advice <<<"$case"
        : >"$E2E_WORK/notifications"
        started=$SECONDS
        E2E_SEQ_FAIL=$fail e2e_start_velmora "$ports"
        e2e_wait_exit
        e2e_note "$name ($bus): ended after $((SECONDS - started)) s"
        cp "$E2E_STDERR" "$E2E_DIR/stderr-$name-$bus.txt"
        cp "$E2E_LOG" "$E2E_DIR/seq-$name-$bus.log"
        e2e_expect_eq "$E2E_STATUS" 2 "$name: exit status"
        grep -qF -- "$message" "$E2E_STDERR" || e2e_fail "$name: stderr lacks \"$message\": $(cat "$E2E_STDERR")"
        e2e_expect_eq "$(wc -l <"$E2E_STDERR")" 1 "$name: lines on stderr"
        [ -z "$(xdotool search --name '^Velmora$' 2>/dev/null)" ] || e2e_fail "$name: a window is left"
        ! grep -q '^event ' "$E2E_LOG" || e2e_fail "$name: the program sent MIDI: $(grep -m1 '^event ' "$E2E_LOG")"
        [ "$name" = open ] || e2e_expect_eq "$(e2e_log | tail -n 1 | cut -d' ' -f1)" close "$name: last step"
        if [ "$bus" = bus ]; then
            # The failure as stderr names it, and what to do.
            local failure body
            failure=$(sed 's/^could not open the MIDI output: //' "$E2E_STDERR")
            body="Could not open the MIDI output: $failure${advice:+\\n$advice}"
            e2e_expect_eq "$(cat "$E2E_WORK/notifications")" \
                "$(printf 'Velmora\t0\tvelmora\tVelmora could not start\t%s\t-1\torg.velmora.velmora' "$body")" \
                "$name: the desktop notification"
        fi
    done
}

# No session bus: nothing else happens.
run_cases nobus

# The desktop's notification service on a session bus of the test's own.
e2e_start_session_bus
DBUS_SESSION_BUS_ADDRESS=$E2E_SESSION_BUS "$VELMORA_NOTIFICATION_STANDIN" "$E2E_WORK/notifications" \
    >"$E2E_WORK/notification-standin.txt" 2>&1 &
e2e_end_at_exit $!
e2e_wait_until 20 "the notification service to own its name" grep -q '^ready$' "$E2E_WORK/notification-standin.txt"
run_cases bus
