#!/usr/bin/env bash
# Playing a song in the real program: three notes written with right clicks,
# then Control > First and Control > Play. The stand-in's time stamps show
# every note sent no earlier than its time in the song, and late by no more
# than a frame.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

CONTROL_TITLE="124 9"
PLAY_ITEM="130 36"
FIRST_ITEM="130 82"
# The longest a frame may take here before a note counts as late: a frame is
# paced to 1/60 s, and drawing it under the sanitizers on a software
# renderer adds up to as much again.
FRAME_LIMIT=${E2E_FRAME_LIMIT:-0.034}

click() {
    # shellcheck disable=SC2086
    e2e_click $1
    e2e_wait_idle
}

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle

# Eighth notes (240 ticks) at ticks 1200, 2160 and 3120 on keys 83, 79, 76;
# at 160 beats per minute a tick is 0.78125 ms.
click "300 300 3"
click "420 360 3"
click "540 420 3"
click "$CONTROL_TITLE"
click "$FIRST_ITEM"
e2e_log_mark play
e2e_click $PLAY_ITEM
# Playback asks for frames until the song has ended; then the program idles.
e2e_wait_until 10 "the end of the song" grep -q 'note=76 velocity=0' "$E2E_LOG"
e2e_wait_idle

# Mute blocks (every key of every channel released, in order) are told apart
# from the song's own events; the song starts when Play's mute has ended.
awk -v mark="mark play" '
    $0 == mark { after = 1; next }
    !after { next }
    {
        t = $NF; sub(/^t=/, "", t)
        if ($1 != "event") next
        if ($2 == "type=noteoff" && $5 == "velocity=0") {
            split($3, c, "="); split($4, n, "=")
            if (c[2] * 128 + n[2] == run) { run++; if (run == 2048) { run = 0; muted = t }; next }
        }
        if (start == "") start = muted
        printf "%s %s %s %.6f\n", $2, $4, $5, t - start
    }' "$E2E_LOG" >"$E2E_DIR/played.txt"

e2e_expect_eq "$(cut -d' ' -f1-3 "$E2E_DIR/played.txt")" "type=noteon note=83 velocity=127
type=noteoff note=83 velocity=0
type=noteon note=79 velocity=127
type=noteoff note=79 velocity=0
type=noteon note=76 velocity=127
type=noteoff note=76 velocity=0" "the song as played"

due="0.9375 1.125 1.6875 1.875 2.4375 2.625"
paste -d' ' "$E2E_DIR/played.txt" <(tr ' ' '\n' <<<"$due") |
    awk -v limit="$FRAME_LIMIT" '{
        late = $4 - $5
        printf "%s %s sent at %.4f s, due at %.4f s, late by %.1f ms\n", $1, $2, $4, $5, late * 1000
        if (late < 0) { print "  sent before its time"; bad = 1 }
        if (late > limit) { print "  later than a frame"; bad = 1 }
    } END { exit bad }' >"$E2E_DIR/timing.txt" ||
    e2e_fail "playback timing: $(cat "$E2E_DIR/timing.txt")"
cat "$E2E_DIR/timing.txt"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
